// What a row leaves at its MP3 path and in its folder. The MP3 appears only
// whole: every failure and every close leaves an earlier MP3 byte for byte
// with its permission bits, or no MP3 where there was none, and nothing else
// in the folder, whether the file system gives files without a name
// (O_TMPFILE) or not, or /proc is missing (the hidden file instead), and
// whether renames take flags or not (NFS). A complete MP3 replaces an
// earlier one and keeps its bits and owner. What is at the MP3 path and is
// not a regular file the user may write is refused and left alone, also when
// it becomes so during the encode. The MP3 is synced before it gets its name
// and the folder after, before the row shows "Kész.". A worker stuck in a
// read does not hold the window: it is let go of, its hidden file is
// removed, and when it wakes it drops its file without a trace.
#include "support/ConvertRunner.h"
#include "ConvertTestUtil.h"
#include "FaultInjection.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <mutex>
#include <chrono>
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
// Five blocks of stereo: progress at 20, 40, 60 and 80%.
const int kFrames = 5 * 2048;
// The header and three blocks of 16-bit stereo.
const long long kThirdBlockEnd = 44 + 3 * 2048 * 4;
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

// How the MP3 reaches its name: a file without a name linked through
// /proc/self/fd, or a hidden file because the file system has no O_TMPFILE
// or the process no /proc, or on NFS, where renames also take no flags.
enum class Road { Nameless, NoTmpFile, NoProc, Nfs };

void ArmRoad(Road road)
{
    if (road == Road::NoTmpFile || road == Road::Nfs)
        FaultInjection::FailTmpFile();
    if (road == Road::NoProc)
        FaultInjection::HideProcFd();
    if (road == Road::Nfs)
        FaultInjection::RefuseRenameFlags();
}

const Road kRoads[] = { Road::Nameless, Road::NoTmpFile, Road::NoProc, Road::Nfs };
const char* const kRoadNames[] = { "nameless", "no O_TMPFILE", "no /proc", "NFS" };

// One row of a failure table: its WAV, its road, whether an earlier MP3 is
// there, the faults armed for it, whether the window closes in the middle of
// the file (after three of its five blocks), the row's last status text and
// what the MP3 path holds afterwards.
struct OutputRow
{
    const char* what;
    Road road;
    bool earlier;
    void (*arm)(const std::string& wav);
    bool close;
    std::string last;
    Left left;
};

// Starts the runner's run and pumps the user-interface thread, which the
// list's calls need, until the worker's read blocks (BlockReadsOf).
void StartUntilTheReadBlocks(ConvertRunner& runner)
{
    runner.Start();
    for (int i = 0; i < 60000 && !FaultInjection::IsReadBlocked(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    ASSERT_TRUE(FaultInjection::IsReadBlocked()) << "the read never came";
}

// Closes the window while the worker is in the middle of the file: its read
// of the fourth block is held until the window's end has raised the
// worker's abandon flag, so the close lands mid-file however the threads
// are scheduled, and the worker then ends within the window's wait.
void CloseMidFile(ConvertRunner& runner, const std::string& wav)
{
    FaultInjection::BlockReadsOf(wav, kThirdBlockEnd);
    ASSERT_NO_FATAL_FAILURE(StartUntilTheReadBlocks(runner));
    CConvertThread* pWorker = nullptr;
    {
        std::lock_guard<std::mutex> hold(runner.m_dlg.m_workerLock);
        pWorker = runner.m_dlg.m_pConvertThread;
    }
    ASSERT_NE(pWorker, nullptr);
    // While its read is held the worker cannot end, so it is still there.
    std::thread releaser([pWorker] {
        while (!pWorker->m_bAbandon)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        FaultInjection::ReleaseReads();
    });
    runner.CloseWindow();
    releaser.join();
}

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
    ArmRoad(row.road);
    if (row.arm)
        row.arm(wav);
    if (row.close)
        ASSERT_NO_FATAL_FAILURE(CloseMidFile(runner, wav));
    else
        runner.Run();
    ASSERT_TRUE(runner.WaitForWorkerThreads()) << "the worker did not end";
    FaultInjection::Reset();

    const std::vector<std::string> shown = runner.Shown(0);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), row.last);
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


void FailReadsMidFile(const std::string& wav)
{
    FaultInjection::FailReadsOf(wav, kThirdBlockEnd);
}

const OutputRow kFailures[] = {
    { "converted, no earlier MP3", Road::Nameless, false, nullptr, false, kDone, Left::New },
    { "converted over an earlier MP3", Road::Nameless, true, nullptr, false, kDone, Left::New },
    { "read error mid-file", Road::Nameless, true, FailReadsMidFile, false, kErrWav, Left::Earlier },
    { "encode call fails mid-file", Road::Nameless, true,
      [](const std::string&) { FaultInjection::FailEncodeFromCall(3); }, false, kErrEncoder, Left::Earlier },
    { "flush fails", Road::Nameless, true, [](const std::string&) { FaultInjection::FailFlush(); }, false,
      kErrEncoder, Left::Earlier },
    { "sync of the MP3 fails", Road::Nameless, true, [](const std::string&) { FaultInjection::FailFsync(); }, false,
      kErrCreate, Left::Earlier },
    { "sync of the MP3 fails, no earlier MP3", Road::Nameless, false,
      [](const std::string&) { FaultInjection::FailFsync(); }, false, kErrCreate, Left::Nothing },
    { "link fails, no earlier MP3", Road::Nameless, false, [](const std::string&) { FaultInjection::FailLink(); },
      false, kErrCreate, Left::Nothing },
    { "hidden name cannot be made", Road::Nameless, true, [](const std::string&) { FaultInjection::FailLink(); },
      false, kErrCreate, Left::Earlier },
    { "rename fails", Road::Nameless, true, [](const std::string&) { FaultInjection::FailRename(); }, false,
      kErrCreate, Left::Earlier },
    // The name is there, complete, but not known to be on the disk.
    { "sync of the folder fails", Road::Nameless, true, [](const std::string&) { FaultInjection::FailFolderSync(); },
      false, kErrCreate, Left::New },
    { "window closes mid-file", Road::Nameless, true, nullptr, true, " 60%", Left::Earlier },
    { "window closes mid-file, no earlier MP3", Road::Nameless, false, nullptr, true, " 60%", Left::Nothing },
    // A file system without O_TMPFILE: the hidden file takes its place.
    { "no O_TMPFILE: converted, no earlier MP3", Road::NoTmpFile, false, nullptr, false, kDone, Left::New },
    { "no O_TMPFILE: converted over an earlier MP3", Road::NoTmpFile, true, nullptr, false, kDone, Left::New },
    { "no O_TMPFILE: read error mid-file", Road::NoTmpFile, true, FailReadsMidFile, false, kErrWav, Left::Earlier },
    { "no O_TMPFILE: flush fails, no earlier MP3", Road::NoTmpFile, false,
      [](const std::string&) { FaultInjection::FailFlush(); }, false, kErrEncoder, Left::Nothing },
    { "no O_TMPFILE: sync fails", Road::NoTmpFile, true, [](const std::string&) { FaultInjection::FailFsync(); },
      false, kErrCreate, Left::Earlier },
    { "no O_TMPFILE: rename fails", Road::NoTmpFile, true, [](const std::string&) { FaultInjection::FailRename(); },
      false, kErrCreate, Left::Earlier },
    { "no O_TMPFILE: rename fails, no earlier MP3", Road::NoTmpFile, false,
      [](const std::string&) { FaultInjection::FailRename(); }, false, kErrCreate, Left::Nothing },
    { "no O_TMPFILE: window closes mid-file", Road::NoTmpFile, true, nullptr, true, " 60%", Left::Earlier },
    // No /proc: the hidden file is chosen when the file is created.
    { "no /proc: converted, no earlier MP3", Road::NoProc, false, nullptr, false, kDone, Left::New },
    { "no /proc: converted over an earlier MP3", Road::NoProc, true, nullptr, false, kDone, Left::New },
    { "no /proc: read error mid-file", Road::NoProc, true, FailReadsMidFile, false, kErrWav, Left::Earlier },
    { "no /proc: window closes mid-file, no earlier MP3", Road::NoProc, false, nullptr, true, " 60%", Left::Nothing },
    // NFS: no O_TMPFILE, and no flags for a rename: a new MP3 by a link.
    { "NFS: converted, no earlier MP3", Road::Nfs, false, nullptr, false, kDone, Left::New },
    { "NFS: converted over an earlier MP3", Road::Nfs, true, nullptr, false, kDone, Left::New },
    { "NFS: link fails, no earlier MP3", Road::Nfs, false, [](const std::string&) { FaultInjection::FailLink(); },
      false, kErrCreate, Left::Nothing },
    { "NFS: rename fails", Road::Nfs, true, [](const std::string&) { FaultInjection::FailRename(); }, false,
      kErrCreate, Left::Earlier },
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

// LAME refuses the file's parameters when they are set: nothing is created,
// with or without the hidden file.
TEST(ConvertOutput, AnEncoderRefusalCreatesNothing)
{
    const auto refuse = [](const std::string&) { FaultInjection::FailInitParams(); };
    const OutputRow rows[] = {
        { "refused", Road::Nameless, false, refuse, false, kErrEncoder, Left::Nothing },
        { "refused over an earlier MP3", Road::Nameless, true, refuse, false, kErrEncoder, Left::Earlier },
        { "no O_TMPFILE: refused", Road::NoTmpFile, false, refuse, false, kErrEncoder, Left::Nothing },
        { "no O_TMPFILE: refused over an earlier MP3", Road::NoTmpFile, true, refuse, false, kErrEncoder,
          Left::Earlier },
    };
    for (const OutputRow& row : rows) {
        SCOPED_TRACE(row.what);
        WavBuilder wav;
        RunRow(row, wav.Write("in.wav", Pcm16(2, kFrames)), {});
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
// after its bounded wait while the worker is still stuck, and takes the
// hidden file of a file system without O_TMPFILE (or a process without
// /proc) with it, so the folder is as it was at once. When the read
// returns, the worker drops its file and ends without touching the window
// object, which is gone (the sanitizer build would see it), and the folder
// is still as it was.
TEST(ConvertOutput, AWorkerStuckInAReadIsLetGoOfAndLeavesNothingWhenItWakes)
{
    struct StuckRow
    {
        const char* what;
        bool earlier;
        Road road;
    };
    const StuckRow rows[] = {
        { "no earlier MP3", false, Road::Nameless },
        { "an earlier MP3", true, Road::Nameless },
        { "no O_TMPFILE, an earlier MP3", true, Road::NoTmpFile },
        { "no O_TMPFILE, no earlier MP3", false, Road::NoTmpFile },
        { "no /proc, an earlier MP3", true, Road::NoProc },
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
        ArmRoad(row.road);
        FaultInjection::BlockReadsOf(path, kThirdBlockEnd);
        ASSERT_NO_FATAL_FAILURE(StartUntilTheReadBlocks(runner));
        if (row.road != Road::Nameless) {
            EXPECT_EQ(FolderEntries(wav.Dir()).size(), before.size() + 1) << "no hidden file while encoding";
        }
        runner.CloseWindow();
        EXPECT_TRUE(FaultInjection::IsReadBlocked()) << "the window waited for the worker's read";
        EXPECT_EQ(FolderEntries(wav.Dir()), before);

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

// What happens at the MP3 path while the WAV is encoded (done while the
// worker's read is held), on every road: the name is checked again just
// before it is given, and a name that no longer holds the earlier MP3, or
// holds something that may not be replaced, is refused and left exactly as
// it is. A name that a writable regular file took meanwhile is replaced like
// an earlier MP3, keeping its bits; one that went is taken as new.
struct ChangeRow
{
    const char* what;
    bool earlier;
    void (*change)(const std::string& mp3);
    std::string last;
    bool replaced;   // else the folder is exactly as the change left it
    mode_t mode;     // of the new MP3, when it replaced something
};

const ChangeRow kChanges[] = {
    { "the earlier MP3 becomes a symbolic link",
      true,
      [](const std::string& mp3) {
          WriteText(mp3.substr(0, mp3.rfind('/')) + "/other.txt", "not to be touched");
          std::remove(mp3.c_str());
          ASSERT_EQ(::symlink("other.txt", mp3.c_str()), 0);
      },
      kErrCreate, false, 0 },
    { "the earlier MP3 is made read-only",
      true, [](const std::string& mp3) { ASSERT_EQ(::chmod(mp3.c_str(), 0444), 0); }, kErrCreate, false, 0 },
    { "the earlier MP3 is replaced by another file",
      true,
      [](const std::string& mp3) {
          const std::string other = mp3 + ".new";
          WriteText(other, "another file");
          ASSERT_EQ(::rename(other.c_str(), mp3.c_str()), 0);
      },
      kErrCreate, false, 0 },
    { "the earlier MP3 is removed", true, [](const std::string& mp3) { std::remove(mp3.c_str()); }, kDone, true, 0 },
    { "a symbolic link takes the name",
      false, [](const std::string& mp3) { ASSERT_EQ(::symlink("/dev/null", mp3.c_str()), 0); }, kErrCreate, false, 0 },
    { "a read-only file takes the name",
      false,
      [](const std::string& mp3) {
          WriteText(mp3, "read-only");
          ASSERT_EQ(::chmod(mp3.c_str(), 0444), 0);
      },
      kErrCreate, false, 0 },
    { "a writable file takes the name",
      false,
      [](const std::string& mp3) {
          WriteText(mp3, "taken");
          ASSERT_EQ(::chmod(mp3.c_str(), 0604), 0);
      },
      kDone, true, 0604 },
};

TEST(ConvertOutput, TheNameIsCheckedAgainBeforeItIsGiven)
{
    const WavDescription desc = Pcm16(2, kFrames);
    const std::vector<BYTE> complete = CompleteMp3(desc);
    for (const ChangeRow& row : kChanges) {
        for (size_t r = 0; r < std::size(kRoads); ++r) {
            SCOPED_TRACE(std::string(row.what) + ", " + kRoadNames[r]);
            WavBuilder wav;
            const std::string path = wav.Write("in.wav", desc);
            const std::string mp3 = Mp3Of(path);
            if (row.earlier)
                WriteEarlierMp3(mp3);
            const mode_t newMode = FopenMode(wav.Dir());

            ConvertRunner runner;
            runner.SetRows({ path });
            ArmRoad(kRoads[r]);
            FaultInjection::BlockReadsOf(path, kThirdBlockEnd);
            ASSERT_NO_FATAL_FAILURE(StartUntilTheReadBlocks(runner));
            row.change(mp3);
            // The folder as the change left it, but for the file being
            // written, which has no name or a hidden one.
            std::vector<std::string> changed = Snapshot(wav.Dir());
            std::erase_if(changed, [](const std::string& item) { return item.find("/.kavro-") != std::string::npos; });
            FaultInjection::ReleaseReads();
            runner.Wait();
            FaultInjection::Reset();

            ASSERT_FALSE(runner.Shown(0).empty());
            EXPECT_EQ(runner.Shown(0).back(), row.last);
            if (row.replaced) {
                EXPECT_EQ(ReadBytes(mp3), complete);
                EXPECT_EQ(ModeOf(mp3), row.mode ? row.mode : newMode);
                EXPECT_EQ(FolderEntries(wav.Dir()), (std::vector<std::string>{ "in.mp3", "in.wav" }));
            } else {
                EXPECT_EQ(Snapshot(wav.Dir()), changed);
            }
        }
    }
}

// A replaced MP3's permission bits, setgid and sticky included, and, where
// the process may set them, its owner and group go to the new one.
TEST(ConvertOutput, AReplacedMp3KeepsItsModeAndOwner)
{
    struct OwnerRow
    {
        const char* what;
        mode_t mode;
        bool otherOwner;   // nobody:nogroup, which only root may give
    };
    const OwnerRow rows[] = {
        { "setgid, group-writable", 02775, false },
        { "sticky, owner-only", 01600, false },
        { "another owner and group, setgid", 02775, true },
    };
    const WavDescription desc = Pcm16(2, 3000);
    for (const OwnerRow& row : rows) {
        for (size_t r = 0; r < std::size(kRoads); ++r) {
            SCOPED_TRACE(std::string(row.what) + ", " + kRoadNames[r]);
            if (row.otherOwner && ::geteuid() != 0) {
                std::printf("not tried (only root may give a file away): %s\n", row.what);
                continue;
            }
            WavBuilder wav;
            const std::string path = wav.Write("in.wav", desc);
            const std::string mp3 = Mp3Of(path);
            WriteEarlierMp3(mp3);
            const uid_t uid = row.otherOwner ? 65534 : ::geteuid();
            const gid_t gid = row.otherOwner ? 65534 : ::getegid();
            ASSERT_EQ(::chown(mp3.c_str(), uid, gid), 0);
            ASSERT_EQ(::chmod(mp3.c_str(), row.mode), 0);

            ArmRoad(kRoads[r]);
            const std::string outcome = ConvertAlone(path);
            FaultInjection::Reset();
            EXPECT_EQ(outcome, kDone);
            struct stat st;
            ASSERT_EQ(::stat(mp3.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, row.mode);
            EXPECT_EQ(st.st_uid, uid);
            EXPECT_EQ(st.st_gid, gid);
            EXPECT_NE(ReadBytes(mp3), kEarlierMp3);
        }
    }
}

// The order in which a complete MP3 reaches the disk: its bytes synced, then
// its name given (straight to in.mp3 for a new one, by an exchange with
// the earlier one through a hidden name), then the folder synced, and only
// then "Kész." in its row. The file's own descriptor is closed before any
// hidden name is unlinked, so that no file system can keep the unlinked
// file under a name of its own (NFS's .nfs…) past a cut there.
TEST(ConvertOutput, TheMp3IsSyncedThenNamedThenItsFolderSyncedBeforeTheRowSaysDone)
{
    struct OrderRow
    {
        Road road;
        bool earlier;
        std::vector<std::string> steps;
    };
    const OrderRow rows[] = {
        { Road::Nameless, false, { "fsync file", "link nameless -> in.mp3", "fsync folder", "close file" } },
        { Road::Nameless, true,
          { "fsync file", "link nameless -> .kavro-*", "rename .kavro-* -> in.mp3 exchange", "close file",
            "unlink .kavro-*", "fsync folder" } },
        { Road::NoTmpFile, false,
          { "fsync file", "rename .kavro-* -> in.mp3 noreplace", "fsync folder", "close file" } },
        { Road::NoTmpFile, true,
          { "fsync file", "rename .kavro-* -> in.mp3 exchange", "close file", "unlink .kavro-*", "fsync folder" } },
        { Road::Nfs, false,
          { "fsync file", "link .kavro-* -> in.mp3", "close file", "unlink .kavro-*", "fsync folder" } },
        { Road::Nfs, true, { "fsync file", "rename .kavro-* -> in.mp3", "fsync folder", "close file" } },
    };
    for (const OrderRow& row : rows) {
        SCOPED_TRACE(std::string(kRoadNames[static_cast<int>(row.road)]) + (row.earlier ? ", earlier MP3" : ""));
        WavBuilder wav;
        // One block: no progress in the log.
        const std::string path = wav.Write("in.wav", Pcm16(2, 2000));
        if (row.earlier)
            WriteEarlierMp3(Mp3Of(path));
        ConvertRunner runner;
        runner.SetRows({ path });
        runner.m_onStatus = [](int, const std::string& text) { FaultInjection::AddToLog("status " + text); };
        ArmRoad(row.road);
        FaultInjection::StartLog();
        runner.Run();
        std::vector<std::string> expected = row.steps;
        expected.push_back("status " + kDone);
        EXPECT_EQ(FaultInjection::Log(), expected);
        FaultInjection::Reset();
    }
}

} // namespace
