/*
 * Runs thread objects on detached std::threads. AfxBeginThread creates the object and its
 * AfxThreadState, and the new thread enters AfxThreadMain, which waits there until the suspend
 * count is 0 and then calls InitInstance, followed by Run or ExitInstance. The message queue and
 * the thread id are thread_local and need no lock; the suspend count is shared between threads, so
 * its mutex guards it. The thread object owns the state through m_hThread.
 */
#include "afx/core/CWinThread.h"

#include "afx/core/AfxUnsupported.h"

#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)

namespace {

struct QueuedMessage
{
    UINT message;
    WPARAM wParam;
};

// The calling thread's message queue. Only the owning thread posts to it here
// (PostQuitMessage), so a plain deque suffices.
thread_local std::deque<QueuedMessage> t_queue;

std::atomic<DWORD> g_nextThreadId{ 1 };
thread_local DWORD t_threadId = 0;

} // namespace

// What a thread handle points at: the gate that a suspended thread waits on.
struct AfxThreadState
{
    std::mutex lock;
    std::condition_variable resumed;
    DWORD suspendCount = 0;
};

DWORD GetCurrentThreadId()
{
    // 0 means that no id has been given yet; a thread gets its id on its first call.
    if (t_threadId == 0)
        t_threadId = g_nextThreadId++;
    return t_threadId;
}

CWinThread::CWinThread() = default;

CWinThread::~CWinThread()
{
    delete static_cast<AfxThreadState*>(m_hThread);
}

BOOL CWinThread::InitInstance()
{
    return FALSE;
}

int CWinThread::Run()
{
    for (;;) {
        // Nothing can arrive from elsewhere; a loop without a quit message
        // would wait forever.
        AFX_VERIFY(!t_queue.empty(), "CWinThread::Run: message queue empty without WM_QUIT");
        QueuedMessage msg = t_queue.front();
        t_queue.pop_front();
        // Other messages are dropped. WM_QUIT must be queued before the queue runs out, for
        // example by InitInstance calling PostQuitMessage.
        if (msg.message == WM_QUIT) {
            m_nQuitCode = static_cast<int>(msg.wParam);
            return ExitInstance();
        }
    }
}

int CWinThread::ExitInstance()
{
    return m_nQuitCode;
}

void PostQuitMessage(int nExitCode)
{
    t_queue.push_back({ WM_QUIT, static_cast<WPARAM>(nExitCode) });
}

void AfxThreadMain(CWinThread* pThread)
{
    auto* state = static_cast<AfxThreadState*>(pThread->m_hThread);
    {
        std::unique_lock<std::mutex> hold(state->lock);
        // The condition covers both a resume that came before the wait and a wake-up without a
        // resume.
        state->resumed.wait(hold, [state] { return state->suspendCount == 0; });
    }
    pThread->m_nThreadID = GetCurrentThreadId();
    // The base Run calls ExitInstance itself, so it is called here only when InitInstance returns
    // FALSE.
    if (pThread->InitInstance())
        pThread->Run();
    else
        pThread->ExitInstance();
    t_queue.clear();
    // The destructor also frees the state behind m_hThread, so neither the object nor its handle
    // may be used afterwards.
    if (pThread->m_bAutoDelete)
        delete pThread;
}

CWinThread* AfxBeginThread(CRuntimeClass* pThreadClass, int nPriority, UINT nStackSize,
                           DWORD dwCreateFlags, LPSECURITY_ATTRIBUTES lpSecurityAttrs)
{
    assert(pThreadClass && pThreadClass->IsDerivedFrom(RUNTIME_CLASS(CWinThread)));
    AFX_VERIFY(nPriority == THREAD_PRIORITY_NORMAL && nStackSize == 0 && lpSecurityAttrs == nullptr
                   && (dwCreateFlags & ~static_cast<DWORD>(CREATE_SUSPENDED)) == 0,
               "AfxBeginThread: only default priority, stack and security are supported");
    auto* pThread = static_cast<CWinThread*>(pThreadClass->CreateObject());
    if (!pThread)
        return nullptr;
    auto* state = new AfxThreadState;
    state->suspendCount = (dwCreateFlags & CREATE_SUSPENDED) ? 1 : 0;
    // Set before the thread starts, because AfxThreadMain finds its state through it.
    pThread->m_hThread = state;
    try {
        std::thread(AfxThreadMain, pThread).detach();
    } catch (const std::system_error&) {
        // No thread was started, so the object still belongs to this function; deleting it frees
        // the state too.
        delete pThread;
        return nullptr;
    }
    return pThread;
}

DWORD ResumeThread(HANDLE hThread)
{
    auto* state = static_cast<AfxThreadState*>(hThread);
    if (!state)
        return static_cast<DWORD>(-1);
    std::lock_guard<std::mutex> hold(state->lock);
    DWORD previous = state->suspendCount;
    // A count of 1 drops to 0, which wakes the thread, and 1 is returned; a further call changes
    // nothing and returns 0.
    if (state->suspendCount > 0 && --state->suspendCount == 0)
        state->resumed.notify_all();
    return previous;
}

void Sleep(DWORD dwMilliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}
