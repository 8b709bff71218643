// A conversion in a process without /proc, as in a container or a chroot
// that mounts none: kavro-bench runs in a mount namespace of its own in
// which /proc is an empty tmpfs. Each MP3 takes the hidden file's road,
// chosen when it is created, since a file without a name could not be named
// through /proc/self/fd; a new MP3 and one that replaces an earlier one are
// complete, and nothing else is left in the folder. Only root may make such
// a namespace; others skip.
#include "support/TestFiles.h"
#include "support/WavBuilder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef KAVRO_BENCH_EXECUTABLE
#error "the build passes the path of kavro-bench"
#endif

namespace {

// The exit codes of the child before kavro-bench runs.
const int kNoNamespace = 77;
const int kNoExec = 78;

// Runs `kavro-bench run wav...` with an empty /proc, its output to outPath;
// its wait status.
int RunWithoutProc(const std::vector<std::string>& wavs, const std::string& outPath)
{
    std::vector<const char*> argv = { KAVRO_BENCH_EXECUTABLE, "run" };
    for (const std::string& wav : wavs)
        argv.push_back(wav.c_str());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only system calls from here on: this process may have had threads.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("kavro-test", "/proc", "tmpfs", 0, "size=64k") != 0)
            ::_exit(kNoNamespace);
        const int fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0)
            ::_exit(kNoExec);
        ::execv(KAVRO_BENCH_EXECUTABLE, const_cast<char**>(argv.data()));
        ::_exit(kNoExec);
    }
    int status = -1;
    while (pid > 0 && ::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    return status;
}

TEST(WithoutProc, NewAndReplacingMp3sAreComplete)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may make a mount namespace without /proc";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime needs /proc";
#endif
    ASSERT_TRUE(HaveTool("mpg123")) << "mpg123 is missing: run scripts/install-deps";
    const int kFrames = 3 * 44100;
    WavBuilder files;
    const WavDescription desc = WavBuilder::WithSine(WavDescription().Channels(2), WavSignal{ kFrames, 440.0, 0.5 });
    const std::string fresh = files.Write("new.wav", desc);
    const std::string replacing = files.Write("old.wav", desc);
    const std::vector<BYTE> earlier = { 'e', 'a', 'r', 'l', 'i', 'e', 'r' };
    WriteBytes(files.Dir() + "/old.mp3", earlier);
    ASSERT_EQ(::chmod((files.Dir() + "/old.mp3").c_str(), 0640), 0);
    WavBuilder scratch;   // kavro-bench's output, in a folder of its own
    const std::string out = scratch.Dir() + "/out.txt";

    const int status = RunWithoutProc({ fresh, replacing }, out);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespace)
        GTEST_SKIP() << "cannot make a mount namespace here";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "kavro-bench run ended with status " << status;

    std::ifstream lines(out);
    std::string line;
    int nRows = 0;
    while (std::getline(lines, line)) {
        EXPECT_NE(line.find("|Kész.\t"), std::string::npos) << line;
        ++nRows;
    }
    EXPECT_EQ(nRows, 2);
    EXPECT_EQ(FolderEntries(files.Dir()), (std::vector<std::string>{ "new.mp3", "new.wav", "old.mp3", "old.wav" }));
    EXPECT_EQ(DecodedFrames(files.Dir() + "/new.mp3"), kFrames);
    EXPECT_EQ(DecodedFrames(files.Dir() + "/old.mp3"), kFrames);
    EXPECT_EQ(ModeOf(files.Dir() + "/old.mp3"), 0640u);
}

} // namespace
