// A converting process killed with SIGKILL at random moments: kavro-bench
// converts a three-minute WAV file as the window would, and is killed
// somewhere between its start and a little after the time an uninterrupted
// run takes (measured first, so the moments scale with the build, the
// sanitizer one included). Every other time an earlier MP3 is there. After
// each kill the folder holds the WAV and either the earlier MP3 as it was,
// or the complete new MP3 (the bytes of the uninterrupted run, which mpg123
// decodes to every frame), or no MP3 at all, and nothing else.
#include "afx/core/AfxTypes.h"
#include "support/TestFiles.h"
#include "support/WavBuilder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef KAVRO_BENCH_EXECUTABLE
#error "the build passes the path of kavro-bench"
#endif

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const int kKills = 20;
const int kFrames = 180 * 44100;
const mode_t kEarlierMode = 0640;

// Starts `kavro-bench run wav` with its output thrown away; its pid, or -1.
pid_t StartConversion(const std::string& wav)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const char* argv[] = { KAVRO_BENCH_EXECUTABLE, "run", wav.c_str(), nullptr };
    pid_t pid = -1;
    const int nError = ::posix_spawn(&pid, KAVRO_BENCH_EXECUTABLE, &actions, nullptr, const_cast<char**>(argv),
                                     environ);
    posix_spawn_file_actions_destroy(&actions);
    return nError == 0 ? pid : -1;
}

// Waits for the process; its wait status.
int Reap(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    return status;
}

// Converts wav to the end; the time it took, or a negative one on failure.
Clock::duration ConvertToTheEnd(const std::string& wav)
{
    const Clock::time_point start = Clock::now();
    const pid_t pid = StartConversion(wav);
    if (pid < 0)
        return Clock::duration(-1);
    const int status = Reap(pid);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Clock::duration(-1);
    return Clock::now() - start;
}

TEST(KillDuringRun, LeavesTheEarlierMp3TheCompleteOneOrNothing)
{
    ASSERT_TRUE(HaveTool("mpg123")) << "mpg123 is missing: run scripts/install-deps";
    WavBuilder files;
    const WavDescription desc = WavDescription().Channels(2);
    const std::string master = files.Write("master.wav", WavBuilder::WithSine(desc, Signal(kFrames, 440.0)));

    // The earlier MP3: a real one, of another, short signal.
    const std::string earlierWav = files.Write("earlier.wav", WavBuilder::WithSine(desc, Signal(44100, 880.0)));
    ASSERT_GT(ConvertToTheEnd(earlierWav).count(), 0);
    const std::vector<BYTE> earlier = ReadBytes(files.Dir() + "/earlier.mp3");
    ASSERT_FALSE(earlier.empty());

    // Each round has a folder of its own with the WAV (a hard link to the
    // one written once) and, every other round, the earlier MP3.
    int nFolder = 0;
    auto makeFolder = [&](bool bEarlier) {
        const std::string dir = files.Dir() + "/round" + std::to_string(nFolder++);
        std::filesystem::create_directory(dir);
        std::filesystem::create_hard_link(master, dir + "/song.wav");
        if (bEarlier) {
            WriteBytes(dir + "/song.mp3", earlier);
            ::chmod((dir + "/song.mp3").c_str(), kEarlierMode);
        }
        return dir;
    };

    // The uninterrupted run: the complete MP3 and the time it takes.
    const std::string reference = makeFolder(false);
    const Clock::duration runTime = ConvertToTheEnd(reference + "/song.wav");
    ASSERT_GT(runTime.count(), 0) << "kavro-bench run failed";
    const std::vector<BYTE> complete = ReadBytes(reference + "/song.mp3");
    ASSERT_EQ(DecodedFrames(reference + "/song.mp3"), kFrames);
    const mode_t newMode = ModeOf(reference + "/song.mp3");

    const unsigned nSeed = std::random_device{}();
    std::mt19937 random(nSeed);
    const auto runMs = std::chrono::duration_cast<std::chrono::milliseconds>(runTime).count();
    // A few moments fall after the run's end, where the complete MP3 stays.
    std::uniform_int_distribution<long long> delayMs(0, runMs * 23 / 20);
    int nKept = 0, nNew = 0, nNone = 0;
    for (int i = 0; i < kKills; ++i) {
        const bool bEarlier = i % 2 == 1;
        const long long nDelay = delayMs(random);
        SCOPED_TRACE(testing::Message() << "seed " << nSeed << ", kill " << i << " after " << nDelay << " of " << runMs
                                        << " ms, " << (bEarlier ? "with" : "without") << " an earlier MP3");
        const std::string dir = makeFolder(bEarlier);
        const pid_t pid = StartConversion(dir + "/song.wav");
        ASSERT_GT(pid, 0);
        // Killed at the moment, unless it has ended by then.
        const Clock::time_point killAt = Clock::now() + std::chrono::milliseconds(nDelay);
        int status = 0;
        bool bEnded = false;
        while (!bEnded && Clock::now() < killAt) {
            bEnded = ::waitpid(pid, &status, WNOHANG) == pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!bEnded) {
            ::kill(pid, SIGKILL);
            Reap(pid);
        }

        const std::string mp3 = dir + "/song.mp3";
        const std::vector<std::string> entries = FolderEntries(dir);
        if (entries == std::vector<std::string>{ "song.wav" }) {
            EXPECT_FALSE(bEarlier) << "the earlier MP3 is gone";
            ++nNone;
        } else if (entries == std::vector<std::string>{ "song.mp3", "song.wav" }) {
            const std::vector<BYTE> bytes = ReadBytes(mp3);
            if (bEarlier && bytes == earlier) {
                EXPECT_EQ(ModeOf(mp3), kEarlierMode);
                ++nKept;
            } else {
                EXPECT_EQ(bytes, complete) << "the MP3 left is neither the earlier nor the complete one: it decodes to "
                                           << DecodedFrames(mp3) << " of " << kFrames << " frames";
                EXPECT_EQ(ModeOf(mp3), bEarlier ? kEarlierMode : newMode);
                ++nNew;
            }
        } else {
            ADD_FAILURE() << "the folder holds " << testing::PrintToString(entries);
        }
        std::filesystem::remove_all(dir);
        if (testing::Test::HasFailure())
            break;
    }
    std::printf("an uninterrupted run takes %lld ms; after %d kills: earlier MP3 kept %d, complete new MP3 %d, "
                "no MP3 %d\n", static_cast<long long>(runMs), kKills, nKept, nNew, nNone);
}

} // namespace
