// The main window's file list as the tests fill and read it: a row per path
// with an empty status cell, and the text of a row's status cell.
#pragma once

#include "afx/win/CListCtrl.h"

#include <string>
#include <vector>

inline void FillRows(CListCtrl& list, const std::vector<std::string>& paths)
{
    list.DeleteAllItems();
    for (size_t i = 0; i < paths.size(); ++i)
        list.InsertItem(static_cast<int>(i), paths[i].c_str());
}

inline std::string StatusOf(const CListCtrl& list, int nRow)
{
    return list.GetItemText(nRow, 1).str();
}
