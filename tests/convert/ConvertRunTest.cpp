// A conversion run over the list: the outcome of each kind of file, the
// progress texts, and what stopping, removing rows and running again do.
#include "support/ConvertRunner.h"
#include "ConvertTestUtil.h"
#include "FaultInjection.h"

#include <QCoreApplication>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <mutex>
#include <ostream>
#include <sys/stat.h>

namespace {

enum class Mp3 { None, Encoded, Folder };

struct OutcomeRow
{
    const char* what;
    std::string (*make)(const WavBuilder& wav);   // makes the condition, gives the row's path
    std::vector<std::string> shown;
    Mp3 mp3;
};

const OutcomeRow kOutcomes[] = {
    { "missing file", [](const WavBuilder& wav) { return wav.Dir() + "/missing.wav"; },
      { kErrWav }, Mp3::None },
    { "not a WAV file",
      [](const WavBuilder& wav) {
          const std::string path = wav.Dir() + "/text.wav";
          WriteText(path, "RIFF? no, just a text file");
          return path;
      },
      { kErrWav }, Mp3::None },
    { "MP3 path taken by a folder",
      [](const WavBuilder& wav) {
          ::mkdir((wav.Dir() + "/folder.mp3").c_str(), 0755);
          return wav.Write("folder.wav", Pcm16(2, 3000));
      },
      { kErrCreate }, Mp3::Folder },
    { "MP3 name too long for the file system",
      // 252 characters without ".": ".mp3" makes 256, over NAME_MAX.
      [](const WavBuilder& wav) { return wav.Write(std::string(252, 'n'), Pcm16(1, 3000)); },
      { kErrCreate }, Mp3::None },
    { "sample rate the encoder refuses",
      [](const WavBuilder& wav) {
          WavDescription desc = Pcm16(1, 3000);
          desc.sampleRate = 0x80000000u;   // beyond LAME's int
          return wav.Write("rate.wav", desc);
      },
      { kErrEncoder }, Mp3::None },
    { "a WAV file", [](const WavBuilder& wav) { return wav.Write("good.wav", Pcm16(2, 3000)); },
      { " 68%", kDone }, Mp3::Encoded },
};

TEST(ConvertRun, EachOutcomeShowsItsTextAndTheRunGoesOn)
{
    WavBuilder wav;
    std::vector<std::string> paths;
    std::vector<std::vector<BYTE>> inputs;
    for (const OutcomeRow& row : kOutcomes) {
        paths.push_back(row.make(wav));
        inputs.push_back(ReadBytes(paths.back()));
    }

    ConvertRunner runner;
    runner.SetRows(paths);
    runner.Run();

    for (size_t i = 0; i < std::size(kOutcomes); ++i) {
        const OutcomeRow& row = kOutcomes[i];
        SCOPED_TRACE(row.what);
        const int nRow = static_cast<int>(i);
        EXPECT_EQ(runner.Shown(nRow), row.shown);
        EXPECT_EQ(runner.Status(nRow), row.shown.back());
        EXPECT_EQ(ReadBytes(paths[i]), inputs[i]);

        const std::string mp3 = Mp3Of(paths[i]);
        struct stat st;
        switch (row.mp3) {
        case Mp3::None:
            EXPECT_FALSE(PathExists(mp3));
            break;
        case Mp3::Encoded:
            EXPECT_TRUE(StartsWithMpegFrame(ReadBytes(mp3)));
            break;
        case Mp3::Folder:
            EXPECT_TRUE(::stat(mp3.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
            break;
        }
    }
    EXPECT_FALSE(runner.IsRunning());
    EXPECT_TRUE(runner.Messages().empty());
}

struct ProgressRow
{
    int frames;                 // frames the data chunk holds
    int declaredFrames;         // frames its header declares
    std::vector<std::string> shown;
};

std::vector<std::string> EveryPercentThenDone()
{
    std::vector<std::string> shown;
    for (int i = 1; i <= 99; ++i)
        shown.push_back(" " + std::to_string(i) + "%");
    shown.push_back(kDone);
    return shown;
}

TEST(ConvertRun, ProgressShowsEachWholePercentageOnceAndNeverZero)
{
    const ProgressRow rows[] = {
        { 0, 0, { kDone } },                 // empty data chunk
        { 1, 1, { kDone } },
        { 2048, 2048, { kDone } },           // one block, no percentage
        { 2049, 2049, { " 99%", kDone } },
        { 3000, 3000, { " 68%", kDone } },
        { 4096, 4096, { " 50%", kDone } },   // the last block is a whole one
        { 4097, 4097, { " 49%", " 99%", kDone } },
        { 1000, 3000, { " 68%", kDone } },   // data chunk shorter than declared
        { 2048 * 100 + 1, 2048 * 100 + 1, EveryPercentThenDone() },
    };
    WavBuilder wav;
    std::vector<std::string> paths;
    for (const ProgressRow& row : rows) {
        WavDescription desc = Pcm16(1, row.frames, 8000);
        desc.dataSize = static_cast<DWORD>(row.declaredFrames * 2);
        paths.push_back(wav.Write("p" + std::to_string(paths.size()) + ".wav", desc));
    }

    ConvertRunner runner;
    runner.SetRows(paths);
    runner.Run();

    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE("frames " + std::to_string(rows[i].frames) + " of " + std::to_string(rows[i].declaredFrames));
        EXPECT_EQ(runner.Shown(static_cast<int>(i)), rows[i].shown);
        EXPECT_TRUE(StartsWithMpegFrame(ReadBytes(Mp3Of(paths[i]))));
    }
}

TEST(ConvertRun, EmptyListEndsAtOnceWithoutTouchingTheList)
{
    ConvertRunner runner;
    runner.SetRows({});
    runner.Run();
    EXPECT_FALSE(runner.IsRunning());
    EXPECT_EQ(runner.m_dlg.m_FileList.GetItemCount(), 0);
    EXPECT_TRUE(runner.Shown(0).empty());
}

// Three files of five blocks each, their cells holding an earlier text.
std::vector<std::string> ThreeFiles(const WavBuilder& wav, ConvertRunner& runner)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i)
        paths.push_back(wav.Write("f" + std::to_string(i) + ".wav", Pcm16(1, 5 * 2048, 8000)));
    runner.SetRows(paths);
    for (int i = 0; i < 3; ++i)
        runner.SetStatus(i, "régi");
    return paths;
}

TEST(ConvertRun, StopRequestFinishesTheCurrentFileAndLeavesTheRest)
{
    WavBuilder wav;
    ConvertRunner runner;
    const std::vector<std::string> paths = ThreeFiles(wav, runner);
    // The window's exit path, as soon as the first file shows progress.
    runner.m_onStatus = [&runner](int nRow, const std::string&) {
        std::lock_guard<std::mutex> hold(runner.m_dlg.m_workerLock);
        if (nRow == 0 && runner.m_dlg.m_pConvertThread)
            runner.m_dlg.m_pConvertThread->m_bStop = 1;
    };
    runner.Run();

    EXPECT_EQ(runner.Shown(0), (std::vector<std::string>{ " 20%", " 40%", " 60%", " 80%", kDone }));
    EXPECT_TRUE(StartsWithMpegFrame(ReadBytes(wav.Dir() + "/f0.mp3")));
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(runner.Status(i), "régi");
        EXPECT_TRUE(runner.Shown(i).empty());
        EXPECT_FALSE(PathExists(wav.Dir() + "/f" + std::to_string(i) + ".mp3"));
    }
}

// The file selection replaces the rows while the first file is being
// converted (at its first percentage, between two of the worker's list
// calls). The file in progress is finished, but its texts land only in a row
// that still holds it; the run goes on by row number up to the count it read
// at the start, over whatever the rows then hold.
struct ReplaceCase
{
    const char* label;
    std::vector<std::string> rows;                 // the new rows' files in the WAV folder
    std::vector<std::vector<std::string>> shown;   // each new row's texts after the replacement
    std::vector<std::string> mp3s, noMp3s;         // files converted, files not converted
};

void PrintTo(const ReplaceCase& c, std::ostream* os)
{
    *os << c.label;
}

class RowsReplacedDuringARun : public ::testing::TestWithParam<ReplaceCase>
{
};

TEST_P(RowsReplacedDuringARun, GetOnlyTheStatusesOfTheirOwnFiles)
{
    const ReplaceCase& c = GetParam();
    WavBuilder wav;
    ConvertRunner runner;
    ThreeFiles(wav, runner);
    for (const char* name : { "g0.wav", "g1.wav" })
        wav.Write(name, Pcm16(1, 5 * 2048, 8000));
    bool bReplaced = false;
    runner.m_onStatus = [&](int, const std::string&) {
        if (bReplaced)
            return;
        bReplaced = true;
        QMetaObject::invokeMethod(qApp, [&] {
            runner.ClearShown();
            std::vector<std::string> paths;
            for (const std::string& name : c.rows)
                paths.push_back(wav.Dir() + "/" + name);
            runner.SetRows(paths);
        }, Qt::QueuedConnection);
    };
    runner.Run();

    ASSERT_TRUE(bReplaced);
    ASSERT_EQ(runner.m_dlg.m_FileList.GetItemCount(), static_cast<int>(c.rows.size()));
    for (size_t i = 0; i < c.rows.size(); ++i)
        EXPECT_EQ(runner.Shown(static_cast<int>(i)), c.shown[i]) << "row " << i << ": " << c.rows[i];
    for (const std::string& name : c.mp3s)
        EXPECT_TRUE(StartsWithMpegFrame(ReadBytes(wav.Dir() + "/" + name + ".mp3"))) << name;
    for (const std::string& name : c.noMp3s)
        EXPECT_FALSE(PathExists(wav.Dir() + "/" + name + ".mp3")) << name;
}

const std::vector<std::string> kWholeFile = { " 20%", " 40%", " 60%", " 80%", kDone };

INSTANTIATE_TEST_SUITE_P(
    Selections, RowsReplacedDuringARun,
    ::testing::Values(
        ReplaceCase{ "OneRowOfAMissingFile", { "missing.wav" }, { {} }, { "f0" }, { "missing", "f1", "f2" } },
        ReplaceCase{ "OtherFilesAreConvertedFromTheNextRowOn",
                     { "g0.wav", "g1.wav", "missing.wav" },
                     { {}, kWholeFile, { kErrWav } },
                     { "f0", "g1" },
                     { "g0", "f1", "f2" } },
        ReplaceCase{ "TheFileInProgressStaysInItsRow",
                     { "f0.wav", "g1.wav" },
                     { { " 40%", " 60%", " 80%", kDone }, kWholeFile },
                     { "f0", "g1" },
                     { "f1", "f2" } },
        // Its texts go neither to its old row, now another file's, nor to
        // the row that holds it now: that row is converted anew and shows
        // that conversion's texts alone.
        ReplaceCase{ "TheFileInProgressMovesToAnotherRow",
                     { "g0.wav", "f0.wav" },
                     { {}, kWholeFile },
                     { "f0" },
                     { "g0", "f1", "f2" } }),
    [](const auto& info) { return std::string(info.param.label); });

// A file name is bytes: whatever Linux allows reaches the file, and the MP3
// gets the same bytes with its own extension.
TEST(ConvertRun, EveryFileNameThePlatformAllowsIsConverted)
{
    const std::string names[] = {
        "say \"hi\".wav",
        "\"quoted\".wav",
        "sz\xe9l.wav",                       // Latin-2, not UTF-8
        "\xe1rv\xedzt\xfbr\xf5 t\xfck\xf6rf\xfar\xf3g\xe9p.wav",
        "Bartók Béla - Gyermekeknek.wav",
        "two\nlines.wav",
        " -leading blank.wav",
    };
    WavBuilder wav;
    std::vector<std::string> paths;
    for (const std::string& name : names)
        paths.push_back(wav.Write(name, Pcm16(1, 1000)));
    ConvertRunner runner;
    runner.SetRows(paths);
    runner.Run();
    for (size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(runner.Status(static_cast<int>(i)), kDone) << paths[i];
        const std::string mp3 = paths[i].substr(0, paths[i].size() - 4) + ".mp3";
        EXPECT_TRUE(StartsWithMpegFrame(ReadBytes(mp3))) << mp3;
    }
}

TEST(ConvertRun, SecondRunOverwritesEachCellItReaches)
{
    WavBuilder wav;
    const std::string first = wav.Write("one.wav", Pcm16(2, 1000));
    const std::string second = wav.Write("two.wav", Pcm16(2, 1000));
    ConvertRunner runner;
    runner.SetRows({ first, second });
    runner.Run();
    EXPECT_EQ(runner.Status(0), kDone);
    EXPECT_EQ(runner.Status(1), kDone);

    runner.ClearShown();
    runner.SetStatus(0, "régi");
    ::unlink(second.c_str());
    runner.Run();
    EXPECT_EQ(runner.Shown(0), std::vector<std::string>{ kDone });
    EXPECT_EQ(runner.Shown(1), std::vector<std::string>{ kErrWav });
}

TEST(ConvertRun, ExistingMp3IsReplaced)
{
    WavBuilder wav;
    const std::string path = wav.Write("again.wav", Pcm16(2, 3000));
    const std::string mp3 = wav.Dir() + "/again.mp3";
    WriteText(mp3, std::string(100000, 'x'));   // longer than the new MP3
    EXPECT_EQ(ConvertAlone(path), kDone);
    const std::vector<BYTE> bytes = ReadBytes(mp3);
    EXPECT_TRUE(StartsWithMpegFrame(bytes));
    EXPECT_LT(bytes.size(), 100000u);
    EXPECT_EQ(std::count(bytes.end() - 16, bytes.end(), 'x'), 0);
}

// Each MP3 is named while the next row is encoded; a row whose MP3 has the
// same name as the one being named (the same WAV twice, or song.wav and
// song.WAV) waits for it, and then replaces it: every row ends "Kész.", and
// the MP3 is the last row's. A slow disk makes each naming last longer than
// the next row's encoding.
TEST(ConvertRun, RowsWithTheSameMp3EachReplaceTheOneBefore)
{
    WavBuilder wav;
    const std::string first = wav.Write("song.wav", Pcm16(2, 3000));
    const std::string second = wav.Write("song.WAV", Pcm16(1, 5000));
    ConvertRunner runner;
    runner.SetRows({ first, first, second });
    FaultInjection::DelayFsync(300);
    runner.Run();
    FaultInjection::Reset();
    for (int nRow = 0; nRow < 3; ++nRow)
        EXPECT_EQ(runner.Status(nRow), kDone) << "row " << nRow;
    const std::vector<BYTE> last = ReadBytes(wav.Dir() + "/song.mp3");
    EXPECT_EQ(FolderEntries(wav.Dir()), (std::vector<std::string>{ "song.WAV", "song.mp3", "song.wav" }));
    runner.SetRows({ second });
    runner.Run();
    EXPECT_EQ(ReadBytes(wav.Dir() + "/song.mp3"), last);
}

} // namespace
