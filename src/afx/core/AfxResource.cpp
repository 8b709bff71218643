/*
 * Finds strings, dialog templates and icons by id: each public function hands its table and count
 * to one shared linear search, and nothing is copied.
 */
#include "afx/core/AfxResource.h"

#include <algorithm>
#include <span>

namespace {

// The entry of a resource table with the id, or null.
template <typename Entry>
const Entry* FindById(const Entry* entries, int count, UINT nID)
{
    const std::span<const Entry> table(entries, static_cast<size_t>(count));
    // The table needs no sorting; of duplicate ids the first wins, and a count of 0 yields null.
    const auto it = std::ranges::find(table, nID, &Entry::id);
    return it == table.end() ? nullptr : &*it;
}

} // namespace

LPCSTR AfxFindStringResource(UINT nID)
{
    const AfxResources& res = AfxGetResources();
    const AfxStringEntry* entry = FindById(res.strings, res.stringCount, nID);
    // Unlike the other look-ups, this returns the entry's text, not the entry.
    return entry ? entry->text : nullptr;
}

const AfxDlgTemplate* AfxFindDialogResource(UINT nID)
{
    const AfxResources& res = AfxGetResources();
    return FindById(res.dialogs, res.dialogCount, nID);
}

const AfxIconResource* AfxFindIconResource(UINT nID)
{
    const AfxResources& res = AfxGetResources();
    return FindById(res.icons, res.iconCount, nID);
}
