// CWnd: a C++ object attached to a window (an HWND over a Qt widget). Its
// messages go through WindowProc: the message map first, then the window
// class's default processing (DefWindowProc). Handlers that the map does not
// name, and the On... defaults below, end in that default processing.
#pragma once

#include "afx/core/CCmdTarget.h"
#include "afx/core/CRect.h"
#include "afx/core/CString.h"

class CDataExchange;
class CMenu;

// Marks the handlers that a message map names.
#define afx_msg

class CWnd : public CCmdTarget
{
    DECLARE_DYNAMIC(CWnd)
public:
    CWnd();
    ~CWnd() override;

    HWND m_hWnd = nullptr;

    HWND GetSafeHwnd() const { return m_hWnd; }
    int GetDlgCtrlID() const;

    // Attaches this object to an existing window so that it receives the
    // window's messages. The window must have no object attached yet.
    BOOL SubclassWindow(HWND hWnd);
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    HWND Detach();

    // Destroys the window and its children; their handles die with them.
    BOOL DestroyWindow();

    // The child window with the id, or null. The object returned is the one
    // attached to the child, or a framework-owned one that lives as long as
    // the child.
    CWnd* GetDlgItem(int nID) const;
    CWnd* GetParent() const;

    // The object attached to the window, or else a framework-owned one that
    // lives as long as the window; null for an unknown handle.
    static CWnd* FromHandle(HWND hWnd);

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    void GetClientRect(LPRECT lpRect) const;
    void GetWindowRect(LPRECT lpRect) const;
    void SetWindowText(LPCTSTR lpszString);
    void GetWindowText(CString& rString) const;

    // Moves data between the controls and the members bound in
    // DoDataExchange: TRUE reads the controls, FALSE fills them.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // WM_SETICON: the big (title bar, task switcher) or small icon; returns
    // the one it replaces.
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    BOOL IsIconic() const;
    // The window's system menu (null when it has none); the object lives as
    // long as the window. Only bRevert = FALSE is supported.
    CMenu* GetSystemMenu(BOOL bRevert) const;
    // Makes the window take files dropped on it, or on a child that takes no
    // drops itself: each drop arrives as WM_DROPFILES (AfxDropFiles.h).
    // FALSE ends it.
    void DragAcceptFiles(BOOL bAccept = TRUE);

    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // The default processing of the message being handled.
    LRESULT Default();

    void OnSize(UINT nType, int cx, int cy);
    void OnPaint();
    void OnSysCommand(UINT nID, LPARAM lParam);
    HCURSOR OnQueryDragIcon();
};

// Sends a message to a window: carried out on the user-interface thread while
// a caller on another thread waits; 0 at once for a window that is gone.
LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
