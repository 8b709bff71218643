// CListCtrl: the report-style list view. Every operation is a list-view
// message sent to the control, so it may be called from any thread: from
// another thread it is carried out on the user-interface thread while the
// caller waits, and once the control is gone it returns at once with no
// effect (0, FALSE, -1 or an empty text).
//
// A cell's text is the caller's bytes and comes back unchanged, also where
// they are not UTF-8 (a file name from an old archive in Latin-2, say); such
// bytes are shown with the replacement character. Column 0 holds paths: one
// longer than its cell gives up its folders first (shortened in their
// middle, so the start of the path stays) and keeps its file name whole;
// only a file name that alone does not fit is shortened, in its middle. The
// other columns shorten a long text in its middle. A pointer resting on a
// shortened cell shows its whole text as a tooltip.
//
// Each column keeps the width given to it (GetColumnWidth returns it), or
// the one the user drags its header to; the last column is drawn across
// whatever width the others leave in the list, never narrower than its own,
// so the header shows no empty strip; a vertical scroll bar that comes with
// more rows than the list shows takes its width from the last column rather
// than make the list scroll sideways.
#pragma once

#include "afx/win/CWnd.h"

class CListCtrl : public CWnd
{
    DECLARE_DYNAMIC(CListCtrl)
public:
    // Creates the control as a child of pParentWnd, or as a hidden window of
    // its own when pParentWnd is null (tests and the headless driver).
    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

    int GetItemCount() const;
    CString GetItemText(int nItem, int nSubItem) const;
    BOOL SetItemText(int nItem, int nSubItem, LPCTSTR lpszText);
    // SetItemText, but only while item nItem still holds lpszItemText in
    // column 0; the test and the write are one step on the user-interface
    // thread, so a row that was given another text meanwhile never gets
    // this one. FALSE when the text was not set (another text, or no such
    // item). The layer's own (LVM_SETITEMTEXTIF).
    BOOL SetItemTextIf(int nItem, LPCTSTR lpszItemText, int nSubItem, LPCTSTR lpszText);
    int InsertItem(int nItem, LPCTSTR lpszItem);
    int InsertItem(UINT nMask, int nItem, LPCTSTR lpszItem, UINT nState, UINT nStateMask,
                   int nImage, LPARAM lParam);
    BOOL DeleteAllItems();

    int InsertColumn(int nCol, LPCTSTR lpszColumnHeading, int nFormat = LVCFMT_LEFT,
                     int nWidth = -1, int nSubItem = -1);
    int GetColumnWidth(int nCol) const;
    BOOL SetColumnWidth(int nCol, int cx);

    DWORD GetExtendedStyle() const;
    DWORD SetExtendedStyle(DWORD dwNewStyle);
};
