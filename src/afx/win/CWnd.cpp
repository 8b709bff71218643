/*
 * Ties C++ objects to Qt widgets through handles and routes messages to them. A send moves to the
 * window's thread and calls the attached object's WindowProc, which tries OnWndMsg (the message
 * map, or OnCommand for WM_COMMAND) and falls back to DefWindowProc. A window with no attached
 * object gets its default processing directly. The geometry and text methods bypass messages and
 * work on the widget itself, doing nothing or giving empty results when it is gone.
 */
#include "afx/win/CWnd.h"

#include "afx/core/AfxUnsupported.h"
#include "afx/win/CDataExchange.h"
#include "afx/win/CWinApp.h"
#include "afx/win/detail/AfxDialogWindow.h"
#include "afx/win/detail/AfxDropTarget.h"
#include "afx/win/detail/AfxWindow.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>
#include <cassert>
#include <map>
#include <memory>
#include <vector>

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

namespace {

struct CurrentMessage
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Messages being handled on this thread, innermost last, for Default().
thread_local std::vector<CurrentMessage> t_messages;

// Objects that GetDlgItem/FromHandle made for windows with none attached.
std::map<HWND, std::unique_ptr<CWnd>> g_wrappers;

QWidget* Widget(HWND hWnd)
{
    return afx::WidgetFromHandle(hWnd);
}

} // namespace

CWnd::CWnd() = default;

// A wrapper from FromHandle also has m_hWnd set but is not the attached object, so the comparison
// with this keeps its deletion from destroying the window.
CWnd::~CWnd()
{
    // An object that still owns its window takes the window with it, so a
    // control made with Create does not outlive its object.
    if (m_hWnd && afx::IsUiThread() && afx::WindowObjectFromHandle(m_hWnd) == this)
        DestroyWindow();
}

BOOL CWnd::DestroyWindow()
{
    assert(afx::IsUiThread() && "windows are destroyed on the user-interface thread");
    // m_hWnd is not cleared, but a second call finds no widget for the dead handle and returns
    // FALSE.
    QWidget* widget = Widget(m_hWnd);
    if (!widget)
        return FALSE;
    delete widget;   // its handle dies with it
    return TRUE;
}

CWnd* CWnd::FromHandle(HWND hWnd)
{
    assert(afx::IsUiThread());
    if (!afx::IsWindowAlive(hWnd))
        return nullptr;
    if (CWnd* pWnd = afx::WindowObjectFromHandle(hWnd))
        return pWnd;
    // The wrapper is cached but never attached, so repeated calls give the same pointer and the
    // window's messages still go straight to default processing.
    auto& wrapper = g_wrappers[hWnd];
    if (!wrapper) {
        wrapper = std::make_unique<CWnd>();
        wrapper->m_hWnd = hWnd;
        // Drops the wrapper with its window; pointers obtained from FromHandle or GetDlgItem must
        // not be used after that.
        QObject::connect(Widget(hWnd), &QObject::destroyed, [hWnd] { g_wrappers.erase(hWnd); });
    }
    return wrapper.get();
}

int CWnd::GetDlgCtrlID() const
{
    return afx::ControlIdFromHandle(m_hWnd);
}

BOOL CWnd::SubclassWindow(HWND hWnd)
{
    assert(afx::IsUiThread());
    if (!afx::IsWindowAlive(hWnd))
        return FALSE;
    CWnd* pAttached = afx::WindowObjectFromHandle(hWnd);
    assert((pAttached == nullptr || pAttached == this) && "window already has an object attached");
    (void)pAttached;
    // The attached object replaces any wrapper, so pointers to the wrapper dangle from here on.
    // SubclassDlgItem gets its handle from such a wrapper, which works because hWnd is passed by
    // value.
    g_wrappers.erase(hWnd);
    m_hWnd = hWnd;
    afx::SetWindowObject(hWnd, this);
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent)
{
    CWnd* pChild = pParent->GetDlgItem(static_cast<int>(nID));
    return pChild && SubclassWindow(pChild->m_hWnd);
}

HWND CWnd::Detach()
{
    HWND hWnd = m_hWnd;
    // After this the window lives on without the object, and the destructor no longer destroys it.
    if (hWnd && afx::WindowObjectFromHandle(hWnd) == this)
        afx::SetWindowObject(hWnd, nullptr);
    m_hWnd = nullptr;
    return hWnd;
}

CWnd* CWnd::GetDlgItem(int nID) const
{
    QWidget* parent = Widget(m_hWnd);
    if (!parent)
        return nullptr;
    // The search covers nested descendants, not just direct children, and the first match wins;
    // widgets without a handle, such as a control's inner parts, are skipped.
    for (QWidget* child : parent->findChildren<QWidget*>()) {
        HWND hChild = afx::HandleFromWidget(child);
        if (hChild && afx::ControlIdFromHandle(hChild) == nID)
            return FromHandle(hChild);
    }
    return nullptr;
}

CWnd* CWnd::GetParent() const
{
    QWidget* widget = Widget(m_hWnd);
    for (QWidget* p = widget ? widget->parentWidget() : nullptr; p; p = p->parentWidget())
        if (HWND hParent = afx::HandleFromWidget(p))
            return FromHandle(hParent);
    return nullptr;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::SendMessage(m_hWnd, message, wParam, lParam);
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint)
{
    if (QWidget* widget = Widget(m_hWnd)) {
        // Negative sizes become 0, so a layout computed for a very small window still gives a
        // valid geometry.
        widget->setGeometry(x, y, std::max(nWidth, 0), std::max(nHeight, 0));
        if (bRepaint)
            widget->update();
    }
}

void CWnd::GetClientRect(LPRECT lpRect) const
{
    QWidget* widget = Widget(m_hWnd);
    QRect r = widget ? widget->contentsRect() : QRect();
    // A Win32 scroll bar lies outside the client area; a header inside it.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) {
        // isVisibleTo also counts a bar that would show once its hidden parents do, so the result
        // holds before the dialog appears. A contents width of 300 with a bar 16 wide gives 284.
        if (area->verticalScrollBar()->isVisibleTo(area))
            r.setWidth(r.width() - area->verticalScrollBar()->sizeHint().width());
        if (area->horizontalScrollBar()->isVisibleTo(area))
            r.setHeight(r.height() - area->horizontalScrollBar()->sizeHint().height());
    }
    *lpRect = RECT{ 0, 0, std::max(0, r.width()), std::max(0, r.height()) };
}

void CWnd::GetWindowRect(LPRECT lpRect) const
{
    QWidget* widget = Widget(m_hWnd);
    if (!widget) {
        *lpRect = RECT{ 0, 0, 0, 0 };
        return;
    }
    // A child's geometry is relative to its parent and is mapped to the screen; a top-level
    // window's already is in screen coordinates. The right and bottom edges are exclusive: left
    // 100 and width 50 give 150.
    QRect r = widget->frameGeometry();
    QPoint topLeft = widget->isWindow() ? r.topLeft() : widget->parentWidget()->mapToGlobal(r.topLeft());
    *lpRect = RECT{ topLeft.x(), topLeft.y(), topLeft.x() + r.width(), topLeft.y() + r.height() };
}

void CWnd::SetWindowText(LPCTSTR lpszString)
{
    QWidget* widget = Widget(m_hWnd);
    if (!widget)
        return;
    QString text = QString::fromUtf8(lpszString);
    if (widget->isWindow())
        widget->setWindowTitle(text);
    else if (widget->metaObject()->indexOfProperty("text") >= 0)
        widget->setProperty("text", text);
}

void CWnd::GetWindowText(CString& rString) const
{
    QWidget* widget = Widget(m_hWnd);
    if (!widget) {
        rString.Empty();
        return;
    }
    QString text = widget->isWindow() ? widget->windowTitle() : widget->property("text").toString();
    rString = text.toUtf8().constData();
}

BOOL CWnd::UpdateData(BOOL bSaveAndValidate)
{
    assert(afx::IsUiThread());
    // The direction travels in dx, so one DoDataExchange override serves both reading and filling.
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void CWnd::DoDataExchange(CDataExchange*) {}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon)
{
    return reinterpret_cast<HICON>(SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

BOOL CWnd::IsIconic() const
{
    QWidget* widget = Widget(m_hWnd);
    return widget && widget->isMinimized();
}

CMenu* CWnd::GetSystemMenu(BOOL bRevert) const
{
    AFX_VERIFY(!bRevert, "CWnd::GetSystemMenu: reverting the system menu is not supported");
    auto* dialog = dynamic_cast<AfxDialogWindow*>(Widget(m_hWnd));
    return dialog ? dialog->SystemMenu() : nullptr;
}

void CWnd::DragAcceptFiles(BOOL bAccept)
{
    afx::AcceptDroppedFiles(m_hWnd, bAccept);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Sends can nest, so each message is stacked: when a handler sends a second message, that one
    // is popped before the first handler goes on, and Default() again finds the first.
    t_messages.push_back({ message, wParam, lParam });
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    t_messages.pop_back();
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    if (message == WM_COMMAND) {
        // A command that neither the window nor the application handles returns FALSE, so
        // WindowProc still gives it default processing.
        if (!OnCommand(wParam, lParam))
            return FALSE;
        *pResult = 0;
        return TRUE;
    }
    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(message, 0, 0);
    if (!entry)
        return FALSE;
    *pResult = entry->pfn(this, wParam, lParam);
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM)
{
    // The low word is the command id and the high word the notification code, as a button packs
    // them with MAKEWPARAM(nID, BN_CLICKED).
    if (OnCmdMsg(LOWORD(wParam), HIWORD(wParam)))
        return TRUE;
    // A command the window does not handle goes on to the application object
    // (ID_HELP, say).
    CWinApp* pApp = AfxGetApp();
    return pApp && pApp->OnCmdMsg(LOWORD(wParam), HIWORD(wParam));
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    AfxWindowProc* proc = afx::ProcFromHandle(m_hWnd);
    return proc ? proc->DefWindowProc(m_hWnd, message, wParam, lParam) : 0;
}

LRESULT CWnd::Default()
{
    assert(!t_messages.empty() && "Default() outside a message handler");
    // Copied, not referenced: default processing may send further messages, and growing the vector
    // would move its elements.
    CurrentMessage msg = t_messages.back();
    return DefWindowProc(msg.message, msg.wParam, msg.lParam);
}

// The parameters are ignored here and in the handlers below: Default() uses the values the message
// arrived with, so passing changed ones from an override has no effect.
void CWnd::OnSize(UINT, int, int)
{
    Default();
}

void CWnd::OnPaint()
{
    Default();
}

void CWnd::OnSysCommand(UINT, LPARAM)
{
    Default();
}

HCURSOR CWnd::OnQueryDragIcon()
{
    return reinterpret_cast<HCURSOR>(Default());
}

LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The object is looked up inside the lambda, on the window's thread, so the message goes to
    // whatever is attached at delivery. Pointers in lParam stay valid because the caller waits.
    return afx::CallOnWindowThread(hWnd, [=]() -> LRESULT {
        if (CWnd* pWnd = afx::WindowObjectFromHandle(hWnd))
            return pWnd->WindowProc(message, wParam, lParam);
        AfxWindowProc* proc = afx::ProcFromHandle(hWnd);
        return proc ? proc->DefWindowProc(hWnd, message, wParam, lParam) : 0;
    });
}
