/*
 * Turns each list operation into one list-view message sent through CWnd::SendMessage, with the
 * arguments packed in wParam, lParam or a stack structure whose address goes in lParam. The send
 * waits for its result, so these structures and the caller's strings need to live only as long as
 * the call. No rows or columns are cached here: the object holds just the window handle, so Create
 * or SubclassWindow must succeed before the other methods reach a control.
 */
#include "afx/win/CListCtrl.h"

#include "afx/core/AfxMessages.h"
#include "afx/core/AfxUnsupported.h"
#include "afx/win/detail/AfxControls.h"
#include "afx/win/detail/AfxWindow.h"

#include <QWidget>

#include <vector>

IMPLEMENT_DYNAMIC(CListCtrl, CWnd)

BOOL CListCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    QWidget* parent = pParentWnd ? afx::WidgetFromHandle(pParentWnd->m_hWnd) : nullptr;
    HWND hWnd = afx::CreateListView(parent, dwStyle, 0, static_cast<int>(nID));
    // RECT holds edges while setGeometry takes a size: { 10, 20, 210, 120 } gives a control of 200
    // x 100 at 10, 20.
    afx::WidgetFromHandle(hWnd)->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    // Attaching stores the handle in m_hWnd, which the other methods send to, and makes this
    // object's destructor destroy the window.
    return SubclassWindow(hWnd);
}

int CListCtrl::GetItemCount() const
{
    return static_cast<int>(SendMessage(LVM_GETITEMCOUNT));
}

CString CListCtrl::GetItemText(int nItem, int nSubItem) const
{
    // Grow the buffer until the text fits with room to spare.
    std::vector<char> buffer(256);
    for (;;) {
        LVITEM item{};
        item.iSubItem = nSubItem;
        item.pszText = buffer.data();
        item.cchTextMax = static_cast<int>(buffer.size());
        buffer[0] = '\0';
        LRESULT n = SendMessage(LVM_GETITEMTEXT, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item));
        // A count that reaches size - 1 may mean a cut text, so it is not accepted: with 256
        // bytes, 254 is returned, while 255 doubles the buffer to 512 and asks again. A vanished
        // control answers 0, which ends the loop with an empty text.
        if (n < static_cast<LRESULT>(buffer.size()) - 1)
            return CString(buffer.data(), static_cast<int>(n));
        buffer.resize(buffer.size() * 2);
    }
}

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, LPCTSTR lpszText)
{
    // The row travels in wParam, so item.iItem stays 0; only the column and the text are read from
    // the structure.
    LVITEM item{};
    item.iSubItem = nSubItem;
    item.pszText = const_cast<LPSTR>(lpszText);
    return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXT, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item)));
}

BOOL CListCtrl::SetItemTextIf(int nItem, LPCTSTR lpszItemText, int nSubItem, LPCTSTR lpszText)
{
    LVSETITEMTEXTIF request{};
    request.item.iSubItem = nSubItem;
    request.item.pszText = const_cast<LPSTR>(lpszText);
    request.pszItemText = lpszItemText;
    return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXTIF, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&request)));
}

int CListCtrl::InsertItem(int nItem, LPCTSTR lpszItem)
{
    return InsertItem(LVIF_TEXT, nItem, lpszItem, 0, 0, 0, 0);
}

int CListCtrl::InsertItem(UINT nMask, int nItem, LPCTSTR lpszItem, UINT nState, UINT nStateMask,
                          int nImage, LPARAM lParam)
{
    // Any bit besides LVIF_TEXT aborts, so a caller cannot believe that an image, state or lParam
    // was stored.
    AFX_VERIFY((nMask & ~static_cast<UINT>(LVIF_TEXT)) == 0, "CListCtrl::InsertItem: only LVIF_TEXT is supported");
    LVITEM item{ nMask, nItem, 0, nState, nStateMask, const_cast<LPSTR>(lpszItem), 0, nImage, lParam };
    return static_cast<int>(SendMessage(LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item)));
}

BOOL CListCtrl::DeleteAllItems()
{
    return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS));
}

int CListCtrl::InsertColumn(int nCol, LPCTSTR lpszColumnHeading, int nFormat, int nWidth, int nSubItem)
{
    LVCOLUMN column{};
    column.mask = LVCF_TEXT | LVCF_FMT;
    column.fmt = nFormat;
    column.pszText = const_cast<LPSTR>(lpszColumnHeading);
    // -1 means "not given": the mask bit stays off, so the control can tell a missing width from a
    // real one. A width of 120 sets LVCF_WIDTH and cx = 120.
    if (nWidth != -1) {
        column.mask |= LVCF_WIDTH;
        column.cx = nWidth;
    }
    if (nSubItem != -1) {
        column.mask |= LVCF_SUBITEM;
        column.iSubItem = nSubItem;
    }
    return static_cast<int>(SendMessage(LVM_INSERTCOLUMN, static_cast<WPARAM>(nCol), reinterpret_cast<LPARAM>(&column)));
}

int CListCtrl::GetColumnWidth(int nCol) const
{
    return static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(nCol)));
}

BOOL CListCtrl::SetColumnWidth(int nCol, int cx)
{
    // The width goes in the low word of lParam, so only its low 16 bits reach the control.
    return static_cast<BOOL>(SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(nCol), MAKELPARAM(cx, 0)));
}

DWORD CListCtrl::GetExtendedStyle() const
{
    return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE));
}

DWORD CListCtrl::SetExtendedStyle(DWORD dwNewStyle)
{
    // wParam is the style mask; in Win32 a mask of 0 makes dwNewStyle replace the whole extended
    // style, so add a bit by combining it with GetExtendedStyle first.
    return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(dwNewStyle)));
}
