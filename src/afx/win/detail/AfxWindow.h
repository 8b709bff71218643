// The window layer's own plumbing (not for application code): the handle
// table that maps an HWND to its Qt widget and to the CWnd that gets its
// messages, and the call that carries work over to the user-interface thread.
//
// Threading contract:
// - The user-interface thread is the thread that created the QApplication.
//   It owns every widget; widgets are touched only there.
// - An HWND stays valid until its widget is destroyed or the window is
//   unregistered. Handles are never reused, so a stale one is simply unknown.
// - CallOnWindowThread(hWnd, fn) runs fn on the user-interface thread and
//   returns its result. Called on that thread, it runs fn at once. Called on
//   another thread, it queues fn to the user-interface thread and waits, as a
//   Win32 SendMessage across threads does. For a window that is unknown it
//   returns 0 at once, and when the window goes away while the call waits, the
//   call returns 0 at once and fn never runs. So a worker never blocks on, or
//   touches, a window that is gone.
#pragma once

#include "afx/core/AfxTypes.h"

#include <functional>
#include <memory>

class CWnd;
class QWidget;

// The class-specific default processing of a window (what Win32 does in the
// window class's procedure): a list view answers LVM_ messages over its
// widget, a combo box CB_ messages, and so on.
class AfxWindowProc
{
public:
    virtual ~AfxWindowProc() = default;
    virtual LRESULT DefWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

namespace afx {

BOOL IsUiThread();
// Aborts, naming the call what, when called on another thread.
void RequireUiThread(const char* what);

// Registers widget as a window with the given default processing and control
// id (0 for none). The handle dies with the widget. User-interface thread only.
HWND RegisterWindow(QWidget* widget, std::unique_ptr<AfxWindowProc> proc, int nID = 0);

// Ends the handle now: later calls find it unknown, waiting calls return 0.
void UnregisterWindow(HWND hWnd);

// Look-ups, user-interface thread only; null for an unknown handle.
QWidget* WidgetFromHandle(HWND hWnd);
HWND HandleFromWidget(const QWidget* widget);
AfxWindowProc* ProcFromHandle(HWND hWnd);
int ControlIdFromHandle(HWND hWnd);

// The CWnd object that receives the window's messages (null: the default
// processing gets them). User-interface thread only.
void SetWindowObject(HWND hWnd, CWnd* pWnd);
CWnd* WindowObjectFromHandle(HWND hWnd);

BOOL IsWindowAlive(HWND hWnd);

LRESULT CallOnWindowThread(HWND hWnd, const std::function<LRESULT()>& fn);

// Modal dialogs register while they run, innermost last (user-interface
// thread only). MessageBoxOwner() gives the innermost one, or else the newest
// top-level window that is still there, or null when there is none; any
// thread may ask.
void PushModalWindow(HWND hWnd);
void PopModalWindow(HWND hWnd);
HWND MessageBoxOwner();

} // namespace afx
