// How the worker treats what goes wrong: an input that the output would
// overwrite, read errors, encoder failures, samples the
// encoder cannot take, names without an extension, channel counts it cannot
// encode, the window going away during a file, files that another program
// removes or cuts short after they were listed, and data chunks whose size
// lies. In every failed row the input is unchanged and no partial MP3 stays
// behind.
#include "support/ConvertRunner.h"
#include "ConvertTestUtil.h"
#include "FaultInjection.h"

#include <QCoreApplication>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <cstdio>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct SameFileRow
{
    const char* what;
    std::string (*make)(const WavBuilder& wav);   // gives the row's path
    std::string outcome;
};

const SameFileRow kSameFileRows[] = {
    { "WAV file named .mp3", [](const WavBuilder& wav) { return wav.Write("named.mp3", Pcm16(2, 3000)); },
      kErrCreate },
    { "hard link to the WAV at the MP3 path",
      [](const WavBuilder& wav) {
          const std::string path = wav.Write("hard.wav", Pcm16(2, 3000));
          ::link(path.c_str(), (wav.Dir() + "/hard.mp3").c_str());
          return path;
      },
      kErrCreate },
    { "symbolic link to the WAV at the MP3 path",
      [](const WavBuilder& wav) {
          const std::string path = wav.Write("sym.wav", Pcm16(2, 3000));
          ::symlink("sym.wav", (wav.Dir() + "/sym.mp3").c_str());
          return path;
      },
      kErrCreate },
    { "WAV reached through a link, itself named .mp3",
      [](const WavBuilder& wav) {
          wav.Write("target.mp3", Pcm16(2, 3000));
          const std::string path = wav.Dir() + "/target.wav";
          ::symlink("target.mp3", path.c_str());
          return path;
      },
      kErrCreate },
    { "upper-case .MP3: another file where case matters",
      [](const WavBuilder& wav) { return wav.Write("upper.MP3", Pcm16(2, 3000)); }, kDone },
};

TEST(ConvertFault, InputIsNeverOverwritten)
{
    WavBuilder wav;
    std::vector<std::string> paths;
    std::vector<std::vector<BYTE>> inputs;
    for (const SameFileRow& row : kSameFileRows) {
        paths.push_back(row.make(wav));
        inputs.push_back(ReadBytes(paths.back()));
    }
    ConvertRunner runner;
    runner.SetRows(paths);
    runner.Run();

    for (size_t i = 0; i < std::size(kSameFileRows); ++i) {
        SCOPED_TRACE(kSameFileRows[i].what);
        EXPECT_EQ(runner.Status(static_cast<int>(i)), kSameFileRows[i].outcome);
        EXPECT_EQ(ReadBytes(paths[i]), inputs[i]);
        if (kSameFileRows[i].outcome == kDone)
            EXPECT_TRUE(StartsWithMpegFrame(ReadBytes(Mp3Of(paths[i]))));
        else   // the MP3 path is the input itself, untouched
            EXPECT_EQ(ReadBytes(Mp3Of(paths[i])), inputs[i]);
    }
}

TEST(ConvertFault, ReadErrorsEndTheRowAsAWavProblemAndTheRunGoesOn)
{
    WavBuilder wav;
    const std::string broken = wav.Write("broken.wav", Pcm16(2, 10 * 2048));
    const std::string good = wav.Write("good.wav", Pcm16(2, 1000));
    const std::vector<BYTE> input = ReadBytes(broken);
    // The header and three blocks read, then the disk fails.
    FaultInjection::FailReadsOf(broken, 44 + 3 * 2048 * 4);

    ConvertRunner runner;
    // /proc/self/mem is a regular file whose first byte cannot be read (EIO):
    // the error comes up while the header is walked.
    runner.SetRows({ "/proc/self/mem", broken, good });
    runner.Run();
    FaultInjection::Reset();

    EXPECT_EQ(runner.Shown(0), std::vector<std::string>{ kErrWav });
    EXPECT_EQ(runner.Shown(1), (std::vector<std::string>{ " 10%", " 20%", " 30%", kErrWav }));
    EXPECT_EQ(runner.Status(2), kDone);
    EXPECT_FALSE(PathExists(Mp3Of(broken)));
    EXPECT_EQ(ReadBytes(broken), input);
}

struct EncoderFaultRow
{
    const char* what;
    void (*arm)();
    std::vector<std::string> shown;
    std::string message;           // text of the message box, if one is expected
};

TEST(ConvertFault, EncoderFailuresEndTheRowAsAnEncoderProblem)
{
    const EncoderFaultRow rows[] = {
        { "no encoder", [] { FaultInjection::FailLameInit(); }, { kErrEncoder }, "" },
        { "parameters refused", [] { FaultInjection::FailInitParams(); }, { kErrEncoder },
          "lame_init_params: 44100 Hz, 192 kbit/s refused\n" },
        { "encode call fails mid-file", [] { FaultInjection::FailEncodeFromCall(3); },
          { " 20%", " 40%", kErrEncoder }, "" },
        { "flush fails", [] { FaultInjection::FailFlush(); },
          { " 20%", " 40%", " 60%", " 80%", kErrEncoder }, "" },
    };
    for (const EncoderFaultRow& row : rows) {
        SCOPED_TRACE(row.what);
        WavBuilder wav;
        const std::string path = wav.Write("in.wav", Pcm16(2, 5 * 2048));
        const std::vector<BYTE> input = ReadBytes(path);
        ConvertRunner runner;
        runner.SetRows({ path });
        row.arm();
        runner.Run();
        FaultInjection::Reset();

        EXPECT_EQ(runner.Shown(0), row.shown);
        EXPECT_EQ(ReadBytes(path), input);
        EXPECT_EQ(FolderEntries(wav.Dir()), std::vector<std::string>{ "in.wav" });
        if (row.message.empty())
            EXPECT_TRUE(runner.Messages().empty());
        else
            EXPECT_EQ(runner.Messages(), std::vector<std::string>{ row.message });
    }
}

TEST(ConvertFault, FloatSamplesBeyondTheScaleDoNotStopTheEncoder)
{
    // LAME asserts on non-finite input and overflows on huge values.
    WavDescription desc;
    desc.formatTag = WAVE_FORMAT_IEEE_FLOAT;
    desc.bitsPerSample = 32;
    desc.channels = 2;
    desc = WavBuilder::WithSine(desc, WavSignal{ 3 * 2048, 1000.0, 0.5 });
    const float wild[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), 1e30f, -4.0f, 2.0f };
    for (size_t i = 0; i < std::size(wild); ++i) {
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(wild[i]);
        for (int b = 0; b < 4; ++b)
            desc.samples[4 * (1000 + 300 * i) + b] = static_cast<BYTE>(bits >> (8 * b));
    }
    WavBuilder wav;
    const std::string path = wav.Write("wild.wav", desc);
    EXPECT_EQ(ConvertAlone(path), kDone);
    EXPECT_TRUE(StartsWithMpegFrame(ReadBytes(Mp3Of(path))));
}

TEST(ConvertFault, OutputNameReplacesOnlyAnExtensionOfTheFileName)
{
    const std::pair<const char*, const char*> names[] = {
        { "/zene/dal.wav", "/zene/dal.mp3" },
        { "/zene/a.b.wav", "/zene/a.b.mp3" },
        { "/zene.v1/dal", "/zene.v1/dal.mp3" },   // the "." of the folder stays
        { "/zene.v1/dal.", "/zene.v1/dal.mp3" },
        { "dal", "dal.mp3" },
        { "/zene/dal.WAV", "/zene/dal.mp3" },
    };
    for (const auto& [input, output] : names)
        EXPECT_EQ(CConvertThread::GetOutputPath(input).str(), output) << input;

    WavBuilder wav;
    const std::string folder = wav.Dir() + "/take.v1";
    ::mkdir(folder.c_str(), 0755);
    const std::string path = wav.Write("take.v1/take", Pcm16(1, 1000));
    ConvertRunner runner;
    runner.SetRows({ path });
    runner.Run();
    EXPECT_EQ(runner.Status(0), kDone);
    EXPECT_TRUE(StartsWithMpegFrame(ReadBytes(folder + "/take.mp3")));
    struct stat st;
    EXPECT_TRUE(::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

TEST(ConvertFault, ChannelCountsTheEncoderCannotTakeAreWavProblems)
{
    WavBuilder wav;
    std::vector<std::string> paths;
    for (WORD channels : { 0, 3, 6 }) {
        WavDescription desc;
        desc.channels = channels;
        desc.blockAlign = static_cast<WORD>(channels ? channels * 2 : 2);
        desc.samples.assign(3000 * desc.blockAlign.value(), 0);
        paths.push_back(wav.Write("ch" + std::to_string(channels) + ".wav", desc));
    }
    ConvertRunner runner;
    runner.SetRows(paths);
    runner.Run();
    for (size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(runner.Shown(static_cast<int>(i)), std::vector<std::string>{ kErrWav });
        EXPECT_FALSE(PathExists(Mp3Of(paths[i])));
    }
}

TEST(ConvertFault, ClosingTheWindowAbandonsTheFileInProgress)
{
    WavBuilder wav;
    const std::string first = wav.Write("first.wav", Pcm16(2, 200 * 2048));
    const std::string second = wav.Write("second.wav", Pcm16(2, 1000));
    const std::vector<BYTE> input = ReadBytes(first);
    ConvertRunner runner;
    runner.SetRows({ first, second });
    // At the first progress text the window goes: its destructor waits for
    // the worker.
    bool bClosed = false;
    runner.m_onStatus = [&](int, const std::string&) {
        if (bClosed)
            return;
        bClosed = true;
        QMetaObject::invokeMethod(qApp, [&runner] { runner.CloseWindow(); }, Qt::QueuedConnection);
    };
    runner.Run();
    ASSERT_TRUE(runner.WaitForWorkerThreads());

    EXPECT_TRUE(bClosed);
    EXPECT_FALSE(runner.IsRunning());
    EXPECT_EQ(runner.Shown(0), std::vector<std::string>{ " 1%" });
    EXPECT_FALSE(PathExists(Mp3Of(first)));
    EXPECT_FALSE(PathExists(Mp3Of(second)));
    EXPECT_EQ(ReadBytes(first), input);
}

// What another program does to a listed WAV file, and when: after the list
// was filled (while the row before it is converted), or while the file
// itself is converted (at its first progress text).
enum class When { Never, AfterListing, WhileConverted };

struct OutsideChangeRow
{
    const char* what;
    WavDescription desc;                              // the file as it was listed
    When when;
    void (*change)(const std::string& path);
    std::vector<std::string> shown;
    long long mp3Frames;                       // what the MP3 decodes to; -1: no MP3 at all
};

void Cut(const std::string& path, off_t nLength)
{
    ASSERT_EQ(::truncate(path.c_str(), nLength), 0) << path;
}

WavDescription WithDataSize(WavDescription desc, DWORD nSize)
{
    desc.dataSize = nSize;
    return desc;
}

// Mono 16-bit files at 44100 Hz, so a frame is 2 bytes after a 44-byte header.
const OutsideChangeRow kOutsideChanges[] = {
    { "converted meanwhile", Pcm16(1, 5 * 2048), When::Never, nullptr,
      { " 20%", " 40%", " 60%", " 80%", kDone }, 5 * 2048 },
    { "removed after it was listed", Pcm16(1, 3000), When::AfterListing,
      [](const std::string& path) { ::unlink(path.c_str()); }, { kErrWav }, -1 },
    { "cut to nothing after it was listed", Pcm16(1, 3000), When::AfterListing,
      [](const std::string& path) { Cut(path, 0); }, { kErrWav }, -1 },
    { "cut inside its header", Pcm16(1, 3000), When::AfterListing,
      [](const std::string& path) { Cut(path, 30); }, { kErrWav }, -1 },
    { "replaced by a text file", Pcm16(1, 3000), When::AfterListing,
      [](const std::string& path) { WriteText(path, "no longer a WAV file"); }, { kErrWav }, -1 },
    { "cut after its header", Pcm16(1, 3000), When::AfterListing,
      [](const std::string& path) { Cut(path, 44); }, { " 68%", kDone }, 0 },
    { "cut among its samples", Pcm16(1, 3000), When::AfterListing,
      [](const std::string& path) { Cut(path, 44 + 2 * 1000); }, { " 68%", kDone }, 1000 },
    // Its first block is read when the cut comes; the other blocks read nothing.
    { "cut while it is converted", Pcm16(1, 5 * 2048), When::WhileConverted,
      [](const std::string& path) { Cut(path, 44 + 2 * 2048); },
      { " 20%", " 40%", " 60%", " 80%", kDone }, 2048 },
    // The open file is read to its end, as POSIX keeps it until it is closed.
    { "removed while it is converted", Pcm16(1, 5 * 2048), When::WhileConverted,
      [](const std::string& path) { ::unlink(path.c_str()); },
      { " 20%", " 40%", " 60%", " 80%", kDone }, 5 * 2048 },
    { "data chunk declaring more than the file holds", WithDataSize(Pcm16(1, 1000), 2 * 3000), When::Never,
      nullptr, { " 68%", kDone }, 1000 },
    // Only the declared frames are read, not the samples and chunk after them.
    { "data chunk declaring less than it holds",
      WithDataSize(Pcm16(1, 3000).Trailing({ WavBuilder::Filler("LIST", 100) }), 2 * 1000), When::Never,
      nullptr, { kDone }, 1000 },
    { "data chunk ending inside a frame", WithDataSize(Pcm16(1, 1500), 2 * 1500 - 1), When::Never, nullptr,
      { kDone }, 1499 },
    { "data chunk declaring 2 GiB", WithDataSize(Pcm16(1, 1000), 0x80000000u), When::Never, nullptr,
      { kErrWav }, -1 },
    { "no frames at all", Pcm16(1, 0), When::Never, nullptr, { kDone }, 0 },
    // Written through a pipe: "data" declares 0xFFFFFFFF and runs to the end
    // of the file.
    { "streamed", WithDataSize(Pcm16(1, 3000), 0xFFFFFFFFu), When::Never, nullptr, { " 68%", kDone }, 3000 },
    // The writer goes on while the file is converted: the frames there were
    // at the start are converted, no more.
    { "streamed and written on while it is converted", WithDataSize(Pcm16(1, 5 * 2048), 0xFFFFFFFFu),
      When::WhileConverted,
      [](const std::string& path) {
          std::ofstream(path, std::ios::binary | std::ios::app) << std::string(2 * 3 * 2048, '\x10');
      },
      { " 20%", " 40%", " 60%", " 80%", kDone }, 5 * 2048 },
    { "data chunk declaring 0 bytes", WithDataSize(Pcm16(1, 3000), 0), When::Never, nullptr, { kDone }, 0 },
};

// Files changed or cut short by another program after they were listed, and
// data chunks whose size lies: each row gets its status text, its input is
// exactly what the other program left (the worker never writes to it), and
// an MP3 stays only where the row says "Kész.", decoding to exactly the
// frames that the file held when it was read: never a truncated one.
TEST(ConvertFault, FilesChangedAfterListingAndSizesThatLie)
{
    ASSERT_TRUE(HaveTool("mpg123")) << "mpg123 is missing: run scripts/install-deps";
    WavBuilder wav;
    std::vector<std::string> paths;
    for (const OutsideChangeRow& row : kOutsideChanges)
        paths.push_back(wav.Write("r" + std::to_string(paths.size()) + ".wav", row.desc));
    // The input as the other program leaves it; null when it is gone.
    std::vector<std::optional<std::vector<BYTE>>> inputs;
    auto snapshot = [](const std::string& path) {
        return PathExists(path) ? std::optional(ReadBytes(path)) : std::nullopt;
    };
    for (const std::string& path : paths)
        inputs.push_back(snapshot(path));

    ConvertRunner runner;
    runner.SetRows(paths);
    std::vector<bool> changed(paths.size(), false);
    auto changeRow = [&](size_t i) {
        changed[i] = true;
        kOutsideChanges[i].change(paths[i]);
        inputs[i] = snapshot(paths[i]);
    };
    // Runs on the user-interface thread while the worker waits for its text;
    // the first text is row 0's first progress.
    bool bListChanged = false;
    runner.m_onStatus = [&](int nRow, const std::string&) {
        const size_t row = static_cast<size_t>(nRow);
        if (!bListChanged) {
            bListChanged = true;
            for (size_t i = 1; i < paths.size(); ++i)
                if (kOutsideChanges[i].when == When::AfterListing)
                    changeRow(i);
        } else if (kOutsideChanges[row].when == When::WhileConverted && !changed[row]) {
            changeRow(row);
        }
    };
    runner.Run();

    for (size_t i = 0; i < paths.size(); ++i) {
        const OutsideChangeRow& row = kOutsideChanges[i];
        SCOPED_TRACE(row.what);
        EXPECT_EQ(runner.Shown(static_cast<int>(i)), row.shown);
        EXPECT_EQ(snapshot(paths[i]), inputs[i]);
        EXPECT_EQ(changed[i], row.when != When::Never) << "the change did not happen as the row says";
        const std::string mp3 = Mp3Of(paths[i]);
        if (row.mp3Frames < 0) {
            EXPECT_FALSE(PathExists(mp3));
        } else {
            EXPECT_EQ(DecodedFrames(mp3), row.mp3Frames);
        }
    }
}

} // namespace
