/*
 * Keeps a drop's paths in a heap object that CreateDrop makes, DragQueryFile reads and DragFinish
 * deletes.
 */
#include "afx/win/AfxDropFiles.h"

#include "afx/win/detail/AfxDropTarget.h"

#include <algorithm>
#include <cstring>
#include <utility>

struct AfxDrop
{
    std::vector<std::string> files;
};

UINT DragQueryFile(HDROP hDrop, UINT iFile, LPSTR lpszFile, UINT cch)
{
    // Tested first, since as an index this value would be past the end.
    if (iFile == 0xFFFFFFFF)
        return static_cast<UINT>(hDrop->files.size());
    if (iFile >= hDrop->files.size())
        return 0;
    const std::string& file = hDrop->files[iFile];
    if (!lpszFile)
        return static_cast<UINT>(file.size());
    if (cch == 0)
        return 0;
    // With cch 5, the 8 bytes of "/a/b.mp3" are cut to "/a/b" and 4 is returned.
    const size_t nCopied = std::min<size_t>(file.size(), cch - 1);
    std::memcpy(lpszFile, file.data(), nCopied);
    lpszFile[nCopied] = '\0';
    return static_cast<UINT>(nCopied);
}

void DragFinish(HDROP hDrop)
{
    delete hDrop;
}

namespace afx {

HDROP CreateDrop(std::vector<std::string> files)
{
    return new AfxDrop{ std::move(files) };
}

} // namespace afx
