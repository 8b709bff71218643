/*
 * Keeps a menu as a heap-allocated list that the HMENU points to, in the order of appending, so an
 * item's position is its index. CreatePopupMenu must come before AppendMenu, and the object frees
 * the list in DestroyMenu or its destructor. Without a list, the calls that read or append report
 * failure instead of aborting.
 */
#include "afx/win/CMenu.h"

#include "afx/core/AfxUnsupported.h"

#include <string>
#include <vector>

struct AfxMenu
{
    struct Item
    {
        UINT flags;
        UINT id;
        std::string text;
    };
    std::vector<Item> items;
};

CMenu::CMenu() = default;

CMenu::~CMenu()
{
    DestroyMenu();
}

BOOL CMenu::CreatePopupMenu()
{
    AFX_VERIFY(!m_hMenu, "CMenu: CreatePopupMenu on an object that already holds a menu");
    m_hMenu = new AfxMenu;
    return TRUE;
}

BOOL CMenu::DestroyMenu()
{
    if (!m_hMenu)
        return FALSE;
    delete m_hMenu;
    m_hMenu = nullptr;
    return TRUE;
}

BOOL CMenu::AppendMenu(UINT nFlags, UINT nIDNewItem, LPCTSTR lpszNewItem)
{
    if (!m_hMenu)
        return FALSE;
    // MF_STRING is 0 and cannot be tested as a bit, so the flags are compared whole.
    if (nFlags == MF_SEPARATOR) {
        m_hMenu->items.push_back({ MF_SEPARATOR, 0, std::string() });
        return TRUE;
    }
    AFX_VERIFY(nFlags == MF_STRING, "CMenu: AppendMenu supports MF_STRING and MF_SEPARATOR only");
    AFX_VERIFY(lpszNewItem, "CMenu: AppendMenu: a string item needs its text");
    // The text is copied into the item, so the caller's buffer may go afterwards.
    m_hMenu->items.push_back({ MF_STRING, nIDNewItem, lpszNewItem });
    return TRUE;
}

int CMenu::GetMenuItemCount() const
{
    return m_hMenu ? static_cast<int>(m_hMenu->items.size()) : -1;
}

UINT CMenu::GetMenuItemID(int nPos) const
{
    if (!m_hMenu || nPos < 0 || nPos >= static_cast<int>(m_hMenu->items.size()))
        return static_cast<UINT>(-1);
    return m_hMenu->items[static_cast<size_t>(nPos)].id;
}

int CMenu::GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const
{
    // Emptied first, so a failed lookup never leaves an old text behind.
    rString.Empty();
    if (!m_hMenu)
        return 0;
    AFX_VERIFY((nFlags & ~static_cast<UINT>(MF_BYPOSITION)) == 0,
               "CMenu: GetMenuString supports MF_BYCOMMAND and MF_BYPOSITION only");
    for (size_t i = 0; i < m_hMenu->items.size(); ++i) {
        const AfxMenu::Item& item = m_hMenu->items[i];
        // By command, separators are skipped, since their stored id 0 would otherwise match a
        // search for 0; of items sharing an id, the first wins.
        bool match = (nFlags & MF_BYPOSITION) ? i == nIDItem : (item.flags == MF_STRING && item.id == nIDItem);
        if (match) {
            rString = item.text.c_str();
            return rString.GetLength();
        }
    }
    return 0;
}
