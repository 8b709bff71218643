// Closing the main window during a conversion run, a couple of hundred times
// at random moments (before the worker starts, inside a file, between files,
// after the run: from 0 to a quarter beyond the time a whole run takes), by
// Esc or by the close box. After each round, once DoModal
// has returned and the window object is destroyed: nothing crashed or hung,
// every MP3 present is a complete one (byte for byte the MP3 of a run left
// to finish, which mpg123 decodes to exactly the WAV's frames), every row
// that had shown "Kész." has its MP3, and the next round works as the first.
#include "DialogDriver.h"

#include "afx/core/AfxStyles.h"
#include "resource.h"
#include "support/FileListRows.h"
#include "support/StatusTexts.h"
#include "support/TestFiles.h"
#include "support/WavBuilder.h"
#include "ui/CConverterDlg.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace dialogdriver;

namespace {

using Clock = std::chrono::steady_clock;

const int kFiles = 3;
const int kFrames = 3 * 44100;   // three seconds of stereo each
const int kRounds = 200;
void Convert(CConverterDlg& dlg, const std::vector<std::string>& wavs)
{
    FillRows(dlg.m_FileList, wavs);
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CONVERT, BN_CLICKED), 0);
}

enum Moment { BeforeAnyText, InsideAFile, BetweenFiles, AfterTheRun };

// When the window was closed, by the status texts it showed at that moment.
Moment MomentOf(const std::vector<std::string>& shown)
{
    if (shown.back() == kDone)
        return AfterTheRun;
    for (const std::string& text : shown)
        if (text.find('%') != std::string::npos)
            return InsideAFile;
    return shown.front().empty() ? BeforeAnyText : BetweenFiles;
}

// Ends the process with a message when a round takes far longer than any
// should: a hang shows as a failure with its round, not as the test's
// time-out.
class Watchdog
{
public:
    explicit Watchdog(std::chrono::seconds limit)
        : m_limit(limit), m_thread([this] { Watch(); })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_bDone = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    void Round(int nRound)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_nRound = nRound;
        m_start = Clock::now();
    }

private:
    void Watch()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        while (!m_bDone) {
            if (Clock::now() - m_start > m_limit) {
                std::fprintf(stderr, "CloseDuringRun: round %d hangs\n", m_nRound);
                std::abort();
            }
            m_wake.wait_for(hold, std::chrono::milliseconds(100));
        }
    }

    const std::chrono::seconds m_limit;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_bDone = false;
    int m_nRound = -1;
    Clock::time_point m_start = Clock::now();
    std::thread m_thread;
};

TEST(CloseDuringRun, NeverCrashesHangsOrLeavesATruncatedMp3)
{
    ASSERT_TRUE(HaveTool("mpg123")) << "mpg123 is missing: run scripts/install-deps";
    WavBuilder files;
    const WavDescription desc = WavBuilder::WithSine(WavDescription().Channels(2), Signal(kFrames));
    std::vector<std::string> wavs, mp3s;
    for (int i = 0; i < kFiles; ++i) {
        wavs.push_back(files.Write("song" + std::to_string(i) + ".wav", desc));
        mp3s.push_back(files.Dir() + "/song" + std::to_string(i) + ".mp3");
    }

    Watchdog watchdog(std::chrono::seconds(30));
    // The MP3s of a run left to finish: complete, decoding to every frame.
    // Its length sets the range of the moments: up to a quarter beyond it,
    // so that most closes fall inside the run and a few after it.
    std::vector<std::vector<BYTE>> complete;
    std::chrono::milliseconds runTime{};
    {
        CConverterDlg dlg;
        RunModal(dlg, [&] {
            const Clock::time_point start = Clock::now();
            Convert(dlg, wavs);
            PumpUntil([&] { return StatusOf(dlg.m_FileList, kFiles - 1) == kDone; });
            runTime = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
            dlg.EndDialog(IDCANCEL);
        });
    }
    for (const std::string& mp3 : mp3s) {
        ASSERT_EQ(DecodedFrames(mp3), kFrames) << mp3;
        complete.push_back(ReadBytes(mp3));
        std::remove(mp3.c_str());
    }

    const unsigned nSeed = std::random_device{}();
    std::mt19937 random(nSeed);
    std::uniform_int_distribution<int> delayMs(0, static_cast<int>(runTime.count() * 5 / 4) + 1);
    int moments[4] = {};
    for (int round = 0; round < kRounds; ++round) {
        watchdog.Round(round);
        const int nDelayMs = delayMs(random);
        const bool bEsc = random() % 2 == 0;
        SCOPED_TRACE(testing::Message() << "seed " << nSeed << ", round " << round << ", closed after " << nDelayMs
                                        << " ms by " << (bEsc ? "Esc" : "the close box"));
        std::vector<std::string> shown(kFiles);
        INT_PTR nResult;
        {
            CConverterDlg dlg;
            nResult = RunModal(dlg, [&] {
                Convert(dlg, wavs);
                const Clock::time_point closeAt = Clock::now() + std::chrono::milliseconds(nDelayMs);
                PumpUntil([&] { return Clock::now() >= closeAt; });
                for (int i = 0; i < kFiles; ++i)
                    shown[static_cast<size_t>(i)] = StatusOf(dlg.m_FileList, i);
                if (bEsc)
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                else
                    Window(dlg)->close();
            });
            // Leaving the scope destroys the window object, which waits for the worker.
        }
        EXPECT_EQ(nResult, IDCANCEL);

        ++moments[MomentOf(shown)];
        for (size_t i = 0; i < mp3s.size(); ++i) {
            if (shown[i] == kDone && !PathExists(mp3s[i]))
                ADD_FAILURE() << "file " << i << " showed Kész. and has no MP3";
            if (PathExists(mp3s[i]) && ReadBytes(mp3s[i]) != complete[i])
                ADD_FAILURE() << "file " << i << " is left incomplete: it decodes to " << DecodedFrames(mp3s[i])
                              << " of " << kFrames << " frames";
            std::remove(mp3s[i].c_str());
        }
        if (testing::Test::HasFailure())
            break;
    }
    std::printf("a run takes %lld ms; closed before any text %d, inside a file %d, between files %d, "
                "after the run %d times\n", static_cast<long long>(runTime.count()), moments[BeforeAnyText],
                moments[InsideAFile], moments[BetweenFiles], moments[AfterTheRun]);
    // Without a close inside a file the test would not test what it says.
    EXPECT_GT(moments[InsideAFile], 0);

    // The process goes on: a run after all that converts every file.
    watchdog.Round(kRounds);
    {
        CConverterDlg dlg;
        RunModal(dlg, [&] {
            Convert(dlg, wavs);
            PumpUntil([&] { return StatusOf(dlg.m_FileList, kFiles - 1) == kDone; });
            dlg.EndDialog(IDCANCEL);
        });
    }
    for (size_t i = 0; i < mp3s.size(); ++i)
        EXPECT_EQ(ReadBytes(mp3s[i]), complete[i]) << "file " << i;
}

} // namespace
