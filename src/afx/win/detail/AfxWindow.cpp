/*
 * Hands out numbers as window handles and keeps what belongs to each in one table under one lock.
 * A look-up takes the lock, copies a pointer or number out and releases it. A call from another
 * thread is both listed in its window's entry and queued to the application. Whichever comes first
 * settles it: the queued run takes it off the list and executes it, or unregistering the window
 * finishes it with 0. Either way the waiting thread wakes through the shared condition.
 */
#include "afx/win/detail/AfxWindow.h"

#include "afx/core/AfxUnsupported.h"

#include <QApplication>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace {

// A call from another thread waiting for the user-interface thread.
struct PendingCall
{
    std::function<LRESULT()> fn;
    LRESULT result = 0;
    // The wait tests this flag, so a wake-up meant for another call, or a spurious one, doesn't
    // end it.
    bool done = false;
};

struct WindowEntry
{
    // Qt clears this when the widget is destroyed, so a look-up in between gives null, not a
    // dangling pointer.
    QPointer<QWidget> widget;
    std::unique_ptr<AfxWindowProc> proc;
    CWnd* pWnd = nullptr;
    int nID = 0;
    // Stored so that MessageBoxOwner can answer on any thread without touching the widget.
    bool topLevel = false;   // a window of its own rather than a child, at registration
    // Calls queued but not yet started; a started call is no longer here.
    std::vector<std::shared_ptr<PendingCall>> pending;
};

// The handle table. The lock guards the table and every PendingCall's state;
// widgets and procs are only used on the user-interface thread.
std::mutex g_lock;
std::condition_variable g_callDone;
std::map<std::uintptr_t, WindowEntry> g_windows;
std::uintptr_t g_nextHandle = 0x10000;
// May hold handles that are already unregistered; MessageBoxOwner skips those.
std::vector<HWND> g_modalWindows;

std::uintptr_t Key(HWND hWnd)
{
    return reinterpret_cast<std::uintptr_t>(hWnd);
}

// The caller must hold g_lock, and may use the pointer only while holding it.
WindowEntry* Find(HWND hWnd)
{
    auto it = g_windows.find(Key(hWnd));
    return it == g_windows.end() ? nullptr : &it->second;
}

// Needs g_lock held; the caller notifies g_callDone afterwards.
void FinishCall(PendingCall& call, LRESULT result)
{
    call.result = result;
    call.done = true;
}

} // namespace

namespace afx {

BOOL IsUiThread()
{
    return qApp && QThread::currentThread() == qApp->thread();
}

void RequireUiThread(const char* what)
{
    AFX_VERIFY(IsUiThread(), "%s: called off the user-interface thread", what);
}

HWND RegisterWindow(QWidget* widget, std::unique_ptr<AfxWindowProc> proc, int nID)
{
    RequireUiThread("RegisterWindow");
    HWND hWnd;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        hWnd = reinterpret_cast<HWND>(g_nextHandle++);
        WindowEntry& entry = g_windows[Key(hWnd)];
        entry.widget = widget;
        entry.proc = std::move(proc);
        entry.nID = nID;
        entry.topLevel = widget->isWindow();
    }
    // After an explicit UnregisterWindow this second call finds no entry and returns.
    QObject::connect(widget, &QObject::destroyed, [hWnd] { UnregisterWindow(hWnd); });
    return hWnd;
}

void UnregisterWindow(HWND hWnd)
{
    // Declared outside the locked block so that the proc is destroyed after the lock is released;
    // its destructor could otherwise deadlock by looking up a window.
    std::unique_ptr<AfxWindowProc> proc;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        auto it = g_windows.find(Key(hWnd));
        if (it == g_windows.end())
            return;
        for (auto& call : it->second.pending)
            FinishCall(*call, 0);
        proc = std::move(it->second.proc);
        g_windows.erase(it);
    }
    g_callDone.notify_all();
}

QWidget* WidgetFromHandle(HWND hWnd)
{
    std::lock_guard<std::mutex> hold(g_lock);
    WindowEntry* entry = Find(hWnd);
    return entry ? entry->widget.data() : nullptr;
}

HWND HandleFromWidget(const QWidget* widget)
{
    std::lock_guard<std::mutex> hold(g_lock);
    for (auto& [key, entry] : g_windows)
        if (entry.widget == widget)
            return reinterpret_cast<HWND>(key);
    return nullptr;
}

AfxWindowProc* ProcFromHandle(HWND hWnd)
{
    std::lock_guard<std::mutex> hold(g_lock);
    WindowEntry* entry = Find(hWnd);
    // The table still owns the proc; the pointer dies with the registration.
    return entry ? entry->proc.get() : nullptr;
}

int ControlIdFromHandle(HWND hWnd)
{
    std::lock_guard<std::mutex> hold(g_lock);
    WindowEntry* entry = Find(hWnd);
    return entry ? entry->nID : 0;
}

void SetWindowObject(HWND hWnd, CWnd* pWnd)
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (WindowEntry* entry = Find(hWnd))
        entry->pWnd = pWnd;
}

CWnd* WindowObjectFromHandle(HWND hWnd)
{
    std::lock_guard<std::mutex> hold(g_lock);
    WindowEntry* entry = Find(hWnd);
    return entry ? entry->pWnd : nullptr;
}

BOOL IsWindowAlive(HWND hWnd)
{
    std::lock_guard<std::mutex> hold(g_lock);
    return Find(hWnd) != nullptr;
}

LRESULT CallOnWindowThread(HWND hWnd, const std::function<LRESULT()>& fn)
{
    // Queueing here would deadlock, as this thread would wait for itself.
    if (IsUiThread())
        return IsWindowAlive(hWnd) ? fn() : 0;

    // Shared because the waiter may return early, when the window goes, while the queued lambda
    // still holds the call.
    auto call = std::make_shared<PendingCall>();
    call->fn = fn;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        WindowEntry* entry = Find(hWnd);
        if (!entry || !qApp)
            return 0;
        // Same lock as the look-up, so an unregistration can't slip between them and miss this
        // call.
        entry->pending.push_back(call);
    }
    QMetaObject::invokeMethod(qApp, [hWnd, call] {
        {
            std::lock_guard<std::mutex> hold(g_lock);
            if (call->done)
                return;   // the window went away meanwhile
            // Never null here: unregistering marks the listed calls done under the same lock that
            // removes the entry.
            WindowEntry* entry = Find(hWnd);
            // From here on, even if fn destroys the window, the waiter gets fn's own result.
            std::erase(entry->pending, call);
        }
        // Run without the lock: the call may create, destroy or send to windows.
        LRESULT result = call->fn();
        {
            std::lock_guard<std::mutex> hold(g_lock);
            FinishCall(*call, result);
        }
        g_callDone.notify_all();
    }, Qt::QueuedConnection);

    std::unique_lock<std::mutex> hold(g_lock);
    g_callDone.wait(hold, [&call] { return call->done; });
    return call->result;
}

void PushModalWindow(HWND hWnd)
{
    RequireUiThread("PushModalWindow");
    std::lock_guard<std::mutex> hold(g_lock);
    g_modalWindows.push_back(hWnd);
}

void PopModalWindow(HWND hWnd)
{
    RequireUiThread("PopModalWindow");
    std::lock_guard<std::mutex> hold(g_lock);
    std::erase(g_modalWindows, hWnd);
}

HWND MessageBoxOwner()
{
    std::lock_guard<std::mutex> hold(g_lock);
    // With 0x10001 and then 0x10003 pushed and 0x10003 unregistered, this gives 0x10001.
    for (auto it = g_modalWindows.rbegin(); it != g_modalWindows.rend(); ++it)
        if (Find(*it))
            return *it;
    // Newest first: handles grow with each registration.
    for (auto it = g_windows.rbegin(); it != g_windows.rend(); ++it)
        if (it->second.topLevel)
            return reinterpret_cast<HWND>(it->first);
    return nullptr;
}

} // namespace afx
