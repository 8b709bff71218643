// CWinThread and AfxBeginThread: a thread object created from its run-time
// class, started suspended or at once, that runs InitInstance, then Run (a
// message loop over the thread's own queue), then ExitInstance, and deletes
// itself at the end when m_bAutoDelete is set.
//
// Every thread has its own message queue. PostQuitMessage(n) posts WM_QUIT
// with n to the calling thread's queue; the base Run takes messages from that
// queue until it meets WM_QUIT and then returns ExitInstance(), which gives
// the quit message's code. The user-interface thread's messages are Qt's and
// do not go through these queues.
#pragma once

#include "afx/core/CCmdTarget.h"

#define THREAD_PRIORITY_NORMAL 0
#define CREATE_SUSPENDED 0x00000004

struct AfxThreadState;
typedef void* LPSECURITY_ATTRIBUTES;

class CWinThread : public CCmdTarget
{
    DECLARE_DYNAMIC(CWinThread)
public:
    CWinThread();
    ~CWinThread() override;

    HANDLE m_hThread = nullptr;   // the thread's handle, for ResumeThread
    DWORD m_nThreadID = 0;
    BOOL m_bAutoDelete = TRUE;    // delete the object when its thread ends

    virtual BOOL InitInstance();
    virtual int Run();
    virtual int ExitInstance();

private:
    friend CWinThread* AfxBeginThread(CRuntimeClass*, int, UINT, DWORD, LPSECURITY_ATTRIBUTES);
    friend void AfxThreadMain(CWinThread* pThread);
    int m_nQuitCode = 0;
};

// Creates an object of pThreadClass (which must be dynamically creatable and
// derived from CWinThread) and a thread for it. With CREATE_SUSPENDED the
// thread waits for ResumeThread(pThread->m_hThread) before InitInstance.
// Null when the object or the thread cannot be created. Priority, stack size
// and security attributes are accepted as the defaults only.
CWinThread* AfxBeginThread(CRuntimeClass* pThreadClass, int nPriority = THREAD_PRIORITY_NORMAL,
                           UINT nStackSize = 0, DWORD dwCreateFlags = 0,
                           LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);

// Releases a suspended thread; returns the previous suspend count (1 for a
// thread started suspended, 0 for one already running), or (DWORD)-1 for an
// unknown handle.
DWORD ResumeThread(HANDLE hThread);

// Posts WM_QUIT with nExitCode to the calling thread's message queue.
void PostQuitMessage(int nExitCode);

// Suspends the calling thread for at least dwMilliseconds.
void Sleep(DWORD dwMilliseconds);

// Identity of the calling thread, as kept in m_nThreadID.
DWORD GetCurrentThreadId();
