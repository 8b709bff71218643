// Threads made from a run-time class: suspended start, the quit message ending
// the base Run with its code, and deletion of the object at the end.
#include "afx/core/CWinThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The results live outside the thread object because it deletes itself before the test reads them.
// They are atomic because one thread writes and the other reads.
std::atomic<int> g_runs{ 0 };
std::atomic<int> g_exitCode{ -1 };
std::atomic<bool> g_destroyed{ false };

class CQuitThread : public CWinThread
{
    DECLARE_DYNCREATE(CQuitThread)
public:
    // Set last of the three results, so a test that sees it true can rely on the run count and
    // exit code.
    ~CQuitThread() override { g_destroyed = true; }
    BOOL InitInstance() override { return TRUE; }
    int Run() override
    {
        ++g_runs;
        // Posted before the base loop starts, so CWinThread::Run finds the message waiting and
        // returns its code.
        PostQuitMessage(m_nCode);
        g_exitCode = CWinThread::Run();
        return g_exitCode;
    }
    int m_nCode = 0;
};
IMPLEMENT_DYNCREATE(CQuitThread, CWinThread)

template <typename Pred>
bool WaitFor(Pred pred)
{
    // Polls about once a millisecond, for some two seconds at least, so a thread that never ends
    // fails the test instead of hanging it.
    for (int i = 0; i < 2000 && !pred(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return pred();
}

TEST(CWinThread, SuspendedThreadRunsOnlyAfterResumeAndEndsWithTheQuitCode)
{
    for (int code : { 0, 7 }) {
        g_runs = 0;
        g_exitCode = -1;
        g_destroyed = false;
        auto* pThread = static_cast<CQuitThread*>(
            AfxBeginThread(RUNTIME_CLASS(CQuitThread), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED));
        ASSERT_NE(pThread, nullptr);
        EXPECT_TRUE(pThread->m_bAutoDelete);
        pThread->m_nCode = code;   // written while suspended, as the window does
        Sleep(20);
        EXPECT_EQ(g_runs, 0) << "a suspended thread must not run";
        // The result is the suspend count before the call. From here on pThread may be deleted at
        // any moment and is not used again.
        EXPECT_EQ(ResumeThread(pThread->m_hThread), 1u);
        ASSERT_TRUE(WaitFor([] { return g_destroyed.load(); })) << "the thread object deletes itself";
        EXPECT_EQ(g_runs, 1);
        EXPECT_EQ(g_exitCode, code);
    }
}

TEST(CWinThread, RuntimeClassKnowsItsBase)
{
    EXPECT_TRUE(RUNTIME_CLASS(CQuitThread)->IsDerivedFrom(RUNTIME_CLASS(CWinThread)));
    EXPECT_STREQ(RUNTIME_CLASS(CQuitThread)->m_lpszClassName, "CQuitThread");
}

} // namespace
