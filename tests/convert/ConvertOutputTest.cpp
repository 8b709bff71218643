// What a row leaves at its MP3 path and in its folder. The MP3 appears only
// whole: every failure and every close leaves an earlier MP3 byte for byte
// with its permission bits, or no MP3 where there was none, and nothing else
// in the folder, whether the file system gives files without a name
// (O_TMPFILE) or not (the hidden file instead). A complete MP3 replaces an
// earlier one and keeps its bits. What is at the MP3 path and is not a
// regular file the user may write is refused and left alone. A worker stuck
// in a read does not hold the window: it is let go of, and when it wakes it
// drops its file without a trace.
#include "support/ConvertRunner.h"
#include "ConvertTestUtil.h"
#include "FaultInjection.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

const mode_t kEarlierMode = 0640;
const std::vector<BYTE> kEarlierMp3 = { 0xFF, 0xFB, 0x90, 0x64, 'e', 'a', 'r', 'l', 'i', 'e', 'r' };

void WriteEarlierMp3(const std::string& path)
{
    WriteBytes(path, kEarlierMp3);
    ASSERT_EQ(::chmod(path.c_str(), kEarlierMode), 0);
}

// What fopen(path, "wb+") gives a new file here, under the process's umask.
mode_t FopenMode(const std::string& dir)
{
    const std::string probe = dir + "/probe";
    std::fclose(std::fopen(probe.c_str(), "wb+"));
    const mode_t mode = ModeOf(probe);
    std::remove(probe.c_str());
    return mode;
}

// The MP3 of a row's WAV as an uninterrupted run writes it: the same input
// and settings give the same bytes.
std::vector<BYTE> CompleteMp3(const WavDescription& desc)
{
    WavBuilder wav;
    const std::string path = wav.Write("in.wav", desc);
    EXPECT_EQ(ConvertAlone(path), kDone);
    return ReadBytes(Mp3Of(path));
}

// What the MP3 path holds after a row.
enum class Left { Earlier, New, Nothing };

// One row of a failure table: its WAV, whether the file system offers
// O_TMPFILE (else the hidden file takes its place), whether an earlier MP3 is
// there, the faults armed for it, whether the window closes at its first
// progress text, the row's last status text and what the MP3 path holds
// afterwards.
struct OutputRow
{
    const char* what;
    bool tmpFile;
    bool earlier;
    void (*arm)(const std::string& wav);
    bool close;
    std::string last;
    Left left;
};

// Runs one row in the folder of the given WAV and checks what it leaves:
// the WAV as it was, the MP3 path as the row says, nothing else.
void RunRow(const OutputRow& row, const std::string& wav, const std::vector<BYTE>& complete)
{
    const std::string dir = wav.substr(0, wav.rfind('/'));
    const std::string mp3 = Mp3Of(wav);
    const std::vector<BYTE> input = ReadBytes(wav);
    if (row.earlier)
        WriteEarlierMp3(mp3);
    const std::vector<std::string> before = FolderEntries(dir);
    const mode_t newMode = FopenMode(dir);

    ConvertRunner runner;
    runner.SetRows({ wav });
    bool bClosed = false;
    if (row.close) {
        runner.m_onStatus = [&](int, const std::string&) {
            if (!bClosed)
                QMetaObject::invokeMethod(qApp, [&runner] { runner.CloseWindow(); }, Qt::QueuedConnection);
            bClosed = true;
        };
    }
    if (!row.tmpFile)
        FaultInjection::FailTmpFile();
    if (row.arm)
        row.arm(wav);
    runner.Run();
    ASSERT_TRUE(runner.WaitForWorkerThreads()) << "the worker did not end";
    FaultInjection::Reset();

    const std::vector<std::string> shown = runner.Shown(0);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), row.last);
    EXPECT_EQ(bClosed, row.close);
    EXPECT_EQ(ReadBytes(wav), input);
    switch (row.left) {
    case Left::Earlier:
        EXPECT_EQ(ReadBytes(mp3), kEarlierMp3);
        EXPECT_EQ(ModeOf(mp3), kEarlierMode);
        EXPECT_EQ(FolderEntries(dir), before);
        break;
    case Left::New:
        EXPECT_EQ(ReadBytes(mp3), complete);
        EXPECT_EQ(ModeOf(mp3), row.earlier ? kEarlierMode : newMode);
        EXPECT_EQ(FolderEntries(dir), (std::vector<std::string>{ "in.mp3", "in.wav" }));
        break;
    case Left::Nothing:
        EXPECT_FALSE(PathExists(mp3));
        EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{ "in.wav" });
        break;
    }
}

// Five blocks of stereo: progress at 20, 40, 60 and 80%.
const int kFrames = 5 * 2048;
// The header and three blocks of 16-bit stereo.
const long long kThirdBlockEnd = 44 + 3 * 2048 * 4;

const OutputRow kFailures[] = {
    { "converted, no earlier MP3", true, false, nullptr, false, kDone, Left::New },
    { "converted over an earlier MP3", true, true, nullptr, false, kDone, Left::New },
    { "read error mid-file", true, true,
      [](const std::string& wav) { FaultInjection::FailReadsOf(wav, kThirdBlockEnd); }, false, kErrWav,
      Left::Earlier },
    { "encode call fails mid-file", true, true, [](const std::string&) { FaultInjection::FailEncodeFromCall(3); },
      false, kErrEncoder, Left::Earlier },
    { "flush fails", true, true, [](const std::string&) { FaultInjection::FailFlush(); }, false, kErrEncoder,
      Left::Earlier },
    { "sync before the rename fails", true, true, [](const std::string&) { FaultInjection::FailFsync(); }, false,
      kErrCreate, Left::Earlier },
    { "hidden name cannot be made", true, true, [](const std::string&) { FaultInjection::FailLink(); }, false,
      kErrCreate, Left::Earlier },
    { "rename fails", true, true, [](const std::string&) { FaultInjection::FailRename(); }, false, kErrCreate,
      Left::Earlier },
    { "window closes mid-file", true, true, nullptr, true, " 20%", Left::Earlier },
    { "window closes mid-file, no earlier MP3", true, false, nullptr, true, " 20%", Left::Nothing },
    // A file system without O_TMPFILE: the hidden file takes its place.
    { "no O_TMPFILE: converted, no earlier MP3", false, false, nullptr, false, kDone, Left::New },
    { "no O_TMPFILE: converted over an earlier MP3", false, true, nullptr, false, kDone, Left::New },
    { "no O_TMPFILE: read error mid-file", false, true,
      [](const std::string& wav) { FaultInjection::FailReadsOf(wav, kThirdBlockEnd); }, false, kErrWav,
      Left::Earlier },
    { "no O_TMPFILE: flush fails, no earlier MP3", false, false, [](const std::string&) { FaultInjection::FailFlush(); },
      false, kErrEncoder, Left::Nothing },
    { "no O_TMPFILE: sync fails", false, true, [](const std::string&) { FaultInjection::FailFsync(); }, false,
      kErrCreate, Left::Earlier },
    { "no O_TMPFILE: rename fails", false, true, [](const std::string&) { FaultInjection::FailRename(); }, false,
      kErrCreate, Left::Earlier },
    { "no O_TMPFILE: window closes mid-file", false, true, nullptr, true, " 20%", Left::Earlier },
};

TEST(ConvertOutput, AFailureOrACloseLeavesTheEarlierMp3AndNothingElse)
{
    const WavDescription desc = Pcm16(2, kFrames);
    const std::vector<BYTE> complete = CompleteMp3(desc);
    ASSERT_TRUE(StartsWithMpegFrame(complete));
    for (const OutputRow& row : kFailures) {
        SCOPED_TRACE(row.what);
        WavBuilder wav;
        RunRow(row, wav.Write("in.wav", desc), complete);
    }
}

// LAME refuses a rate of 1000 Hz when its parameters are set: nothing is
// created, with or without the hidden file.
TEST(ConvertOutput, AnEncoderRefusalCreatesNothing)
{
    const OutputRow rows[] = {
        { "refused", true, false, nullptr, false, kErrEncoder, Left::Nothing },
        { "refused over an earlier MP3", true, true, nullptr, false, kErrEncoder, Left::Earlier },
        { "no O_TMPFILE: refused", false, false, nullptr, false, kErrEncoder, Left::Nothing },
        { "no O_TMPFILE: refused over an earlier MP3", false, true, nullptr, false, kErrEncoder, Left::Earlier },
    };
    for (const OutputRow& row : rows) {
        SCOPED_TRACE(row.what);
        WavBuilder wav;
        RunRow(row, wav.Write("in.wav", Pcm16(2, kFrames, 1000)), {});
    }
}

// A small tmpfs of the test's own, mounted over a folder and unmounted when
// it goes; only root may mount one.
class SmallTmpfs
{
public:
    explicit SmallTmpfs(const std::string& dir)
        : m_dir(dir)
    {
        ::mkdir(dir.c_str(), 0755);
        m_bMounted = ::mount("kavro-test", dir.c_str(), "tmpfs", 0, "size=4m") == 0;
        m_nError = errno;
    }
    ~SmallTmpfs()
    {
        if (m_bMounted)
            ::umount2(m_dir.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return m_bMounted; }
    std::string Error() const { return std::strerror(m_nError); }

    // Fills the file system up to nFree bytes with a file named "filler".
    void FillLeaving(off_t nFree)
    {
        const std::string filler = m_dir + "/filler";
        const int fd = ::open(filler.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::vector<char> block(65536, 'f');
        off_t nSize = 0;
        for (ssize_t n; (n = ::write(fd, block.data(), block.size())) > 0;)
            nSize += n;
        for (ssize_t n; (n = ::write(fd, block.data(), 1)) > 0;)
            nSize += n;
        ASSERT_EQ(errno, ENOSPC);
        ASSERT_EQ(::ftruncate(fd, nSize > nFree ? nSize - nFree : 0), 0);
        ::close(fd);
    }

private:
    std::string m_dir;
    bool m_bMounted;
    int m_nError;
};

struct DiskFullRow
{
    const char* what;
    int frames;
    off_t free;       // bytes left free beside the WAV and the earlier MP3
    bool earlier;
    bool tmpFile;     // whether the file system gives O_TMPFILE
};

// A disk that fills up while the MP3 is written (ten seconds make about
// 240 kB of MP3), or only when its last bytes are flushed (a short file
// whose MP3 fits the stream's buffer): the row fails with the MP3 text, and
// the earlier MP3 and the rest of the folder are as they were.
TEST(ConvertOutput, AFullDiskLeavesTheEarlierMp3)
{
    const DiskFullRow rows[] = {
        { "fills while encoding", 441000, 64 * 1024, true, true },
        { "fills while encoding, no earlier MP3", 441000, 64 * 1024, false, true },
        { "full when the last bytes are flushed", 1000, 0, true, true },
        { "no O_TMPFILE: fills while encoding", 441000, 64 * 1024, true, false },
        { "no O_TMPFILE: full when the last bytes are flushed, no earlier MP3", 1000, 0, false, false },
    };
    for (const DiskFullRow& row : rows) {
        SCOPED_TRACE(row.what);
        WavBuilder scratch;
        const std::string dir = scratch.Dir() + "/disk";
        SmallTmpfs disk(dir);
        if (!disk.Mounted())
            GTEST_SKIP() << "cannot mount a small tmpfs to fill (" << disk.Error() << "); root can";
        const std::string wav = dir + "/in.wav";
        WriteBytes(wav, WavBuilder::Build(Pcm16(2, row.frames)));
        const std::string mp3 = Mp3Of(wav);
        if (row.earlier)
            WriteEarlierMp3(mp3);
        ASSERT_NO_FATAL_FAILURE(disk.FillLeaving(row.free));
        const std::vector<std::string> before = FolderEntries(dir);
        const std::vector<BYTE> input = ReadBytes(wav);

        ConvertRunner runner;
        runner.SetRows({ wav });
        if (!row.tmpFile)
            FaultInjection::FailTmpFile();
        runner.Run();
        FaultInjection::Reset();

        const std::vector<std::string> shown = runner.Shown(0);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), kErrCreate);
        // Progress first where the disk fills while encoding.
        EXPECT_EQ(shown.size() > 1, row.free > 0) << shown.size() << " texts";
        EXPECT_EQ(ReadBytes(wav), input);
        EXPECT_EQ(FolderEntries(dir), before);
        if (row.earlier) {
            EXPECT_EQ(ReadBytes(mp3), kEarlierMp3);
        }
    }
}

// What may stand at the MP3 path besides a regular file the user may write.
struct RefusalRow
{
    const char* what;
    // Makes the thing at mp3 (other files beside it in the folder if it needs
    // them); false when this test process may not.
    bool (*make)(const std::string& mp3);
};

const RefusalRow kRefusals[] = {
    { "symbolic link to another file",
      [](const std::string& mp3) {
          WriteText(mp3.substr(0, mp3.rfind('/')) + "/other.txt", "not to be touched");
          return ::symlink("other.txt", mp3.c_str()) == 0;
      } },
    { "symbolic link to an MP3",
      [](const std::string& mp3) {
          WriteBytes(mp3.substr(0, mp3.rfind('/')) + "/target.mp3", kEarlierMp3);
          return ::symlink("target.mp3", mp3.c_str()) == 0;
      } },
    { "symbolic link to nothing", [](const std::string& mp3) { return ::symlink("gone.mp3", mp3.c_str()) == 0; } },
    { "symbolic link to /dev/full", [](const std::string& mp3) { return ::symlink("/dev/full", mp3.c_str()) == 0; } },
    { "FIFO", [](const std::string& mp3) { return ::mkfifo(mp3.c_str(), 0644) == 0; } },
    { "character device", [](const std::string& mp3) { return ::mknod(mp3.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0; } },
    { "folder with a file in it",
      [](const std::string& mp3) {
          return ::mkdir(mp3.c_str(), 0755) == 0 && (WriteText(mp3 + "/inner.txt", "kept"), true);
      } },
    { "write-protected MP3 (no write bit)",
      [](const std::string& mp3) {
          WriteBytes(mp3, kEarlierMp3);
          return ::chmod(mp3.c_str(), 0444) == 0;
      } },
    { "MP3 whose owner may not write it, others may",
      [](const std::string& mp3) {
          WriteBytes(mp3, kEarlierMp3);
          // The owner's bits decide for the owner; root may write it anyway,
          // so the row needs an ordinary user.
          return ::geteuid() != 0 && ::chmod(mp3.c_str(), 0466) == 0;
      } },
};

// Everything in a folder, as lstat and the bytes see it: kind, mode, device
// number, link target, content.
std::vector<std::string> Snapshot(const std::string& dir)
{
    std::vector<std::string> items;
    for (const std::filesystem::directory_entry& entry : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string path = entry.path().string();
        struct stat st;
        ::lstat(path.c_str(), &st);
        std::string item = path + " mode " + std::to_string(st.st_mode) + " rdev " + std::to_string(st.st_rdev)
                         + " ino " + std::to_string(st.st_ino);
        if (S_ISLNK(st.st_mode))
            item += " -> " + std::filesystem::read_symlink(entry.path()).string();
        else if (S_ISREG(st.st_mode)) {
            const std::vector<BYTE> bytes = ReadBytes(path);
            item += " bytes " + std::string(bytes.begin(), bytes.end());
        }
        items.push_back(item);
    }
    std::sort(items.begin(), items.end());
    return items;
}

// Refused before anything is written: the row shows only its failure and the
// folder is exactly as it was (a FIFO is never opened, so nothing blocks).
TEST(ConvertOutput, AnMp3PathThatIsNoWritableRegularFileIsRefusedAndLeftAlone)
{
    WavBuilder wav;
    std::vector<std::string> paths;
    std::vector<const RefusalRow*> made;
    for (const RefusalRow& row : kRefusals) {
        const std::string dir = wav.Dir() + "/r" + std::to_string(paths.size());
        ::mkdir(dir.c_str(), 0755);
        const std::string path = dir + "/in.wav";
        WriteBytes(path, WavBuilder::Build(Pcm16(2, 3000)));
        if (!row.make(Mp3Of(path))) {
            std::printf("not tried (this process may not make it): %s\n", row.what);
            continue;
        }
        paths.push_back(path);
        made.push_back(&row);
    }
    std::vector<std::vector<std::string>> before;
    for (const std::string& path : paths)
        before.push_back(Snapshot(path.substr(0, path.rfind('/'))));

    ConvertRunner runner;
    runner.SetRows(paths);
    runner.Run();

    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(made[i]->what);
        EXPECT_EQ(runner.Shown(static_cast<int>(i)), std::vector<std::string>{ kErrCreate });
        EXPECT_EQ(Snapshot(paths[i].substr(0, paths[i].rfind('/'))), before[i]);
    }
    struct stat st;
    EXPECT_TRUE(::stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode));
}

// An MP3 with other hard links is replaced by the rename like any other: the
// name gets the new MP3 with the earlier bits, the other names keep the
// earlier file.
TEST(ConvertOutput, AnMp3WithOtherLinksIsReplacedAndTheOtherNamesKeepTheEarlierFile)
{
    const WavDescription desc = Pcm16(2, kFrames);
    const std::vector<BYTE> complete = CompleteMp3(desc);
    WavBuilder wav;
    const std::string path = wav.Write("in.wav", desc);
    WriteEarlierMp3(Mp3Of(path));
    const std::string other = wav.Dir() + "/kept.mp3";
    ASSERT_EQ(::link(Mp3Of(path).c_str(), other.c_str()), 0);

    EXPECT_EQ(ConvertAlone(path), kDone);
    EXPECT_EQ(ReadBytes(Mp3Of(path)), complete);
    EXPECT_EQ(ModeOf(Mp3Of(path)), kEarlierMode);
    EXPECT_EQ(ReadBytes(other), kEarlierMp3);
    EXPECT_EQ(FolderEntries(wav.Dir()), (std::vector<std::string>{ "in.mp3", "in.wav", "kept.mp3" }));
}

// A read that never returns (a hung network file system): the window goes
// after its bounded wait while the worker is still stuck, without a trace
// in the folder but the file of the fallback, which is open. When the read
// returns, the worker drops the file and ends without touching the window
// object, which is gone (the sanitizer build would see it), and the folder
// is as it was.
TEST(ConvertOutput, AWorkerStuckInAReadIsLetGoOfAndLeavesNothingWhenItWakes)
{
    struct StuckRow
    {
        const char* what;
        bool earlier;
        bool tmpFile;
    };
    const StuckRow rows[] = {
        { "no earlier MP3", false, true },
        { "an earlier MP3", true, true },
        { "no O_TMPFILE, an earlier MP3", true, false },
    };
    for (const StuckRow& row : rows) {
        SCOPED_TRACE(row.what);
        WavBuilder wav;
        const std::string path = wav.Write("in.wav", Pcm16(2, kFrames));
        if (row.earlier)
            WriteEarlierMp3(Mp3Of(path));
        const std::vector<std::string> before = FolderEntries(wav.Dir());

        ConvertRunner runner;
        runner.SetRows({ path });
        if (!row.tmpFile)
            FaultInjection::FailTmpFile();
        FaultInjection::BlockReadsOf(path, kThirdBlockEnd);
        runner.Start();
        // The list's calls need this thread until the read blocks.
        for (int i = 0; i < 60000 && !FaultInjection::IsReadBlocked(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        ASSERT_TRUE(FaultInjection::IsReadBlocked()) << "the read never came";
        runner.CloseWindow();
        EXPECT_TRUE(FaultInjection::IsReadBlocked()) << "the window waited for the worker's read";
        if (row.tmpFile)
            EXPECT_EQ(FolderEntries(wav.Dir()), before);
        else
            EXPECT_EQ(FolderEntries(wav.Dir()).size(), before.size() + 1) << "the hidden file is there";

        FaultInjection::ReleaseReads();
        ASSERT_TRUE(runner.WaitForWorkerThreads()) << "the worker did not end";
        FaultInjection::Reset();
        EXPECT_EQ(runner.Shown(0), (std::vector<std::string>{ " 20%", " 40%", " 60%" }));
        EXPECT_EQ(FolderEntries(wav.Dir()), before);
        if (row.earlier) {
            EXPECT_EQ(ReadBytes(Mp3Of(path)), kEarlierMp3);
        }
    }
}

} // namespace
