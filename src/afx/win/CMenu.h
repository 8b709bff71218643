// CMenu: a menu as a list of items (strings with command ids, separators).
// The program only appends to a window's system menu (CWnd::GetSystemMenu);
// the window layer reads the items back to show the menu. Only MF_STRING and
// MF_SEPARATOR items exist; other flags abort. User-interface thread only.
#pragma once

#include "afx/core/CObject.h"
#include "afx/core/CString.h"

#define MF_STRING     0x00000000
#define MF_BYCOMMAND  0x00000000
#define MF_BYPOSITION 0x00000400
#define MF_SEPARATOR  0x00000800

class CMenu : public CObject
{
public:
    CMenu();
    ~CMenu() override;   // destroys the menu it holds

    HMENU m_hMenu = nullptr;

    BOOL CreatePopupMenu();
    BOOL DestroyMenu();

    // Appends a string item (text with "&" mnemonics; a "\t" starts the
    // shortcut column) or a separator.
    BOOL AppendMenu(UINT nFlags, UINT nIDNewItem = 0, LPCTSTR lpszNewItem = nullptr);

    int GetMenuItemCount() const;
    // The command id of the item at nPos; 0 for a separator, (UINT)-1 when
    // there is no such item.
    UINT GetMenuItemID(int nPos) const;
    // The text of an item by position (MF_BYPOSITION) or by command id
    // (MF_BYCOMMAND); its length, or 0 when there is no such item.
    int GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const;
};
