// The window layer's side of dropped files (not for application code): a
// window that accepts them watches Qt's drag events and sends WM_DROPFILES
// for each drop it takes (AfxDropFiles.h says which).
#pragma once

#include "afx/core/AfxTypes.h"

#include <string>
#include <vector>

namespace afx {

// A new HDROP listing the files; DragFinish frees it.
HDROP CreateDrop(std::vector<std::string> files);

// Makes the window take dropped files, or no longer take them.
// User-interface thread only.
void AcceptDroppedFiles(HWND hWnd, BOOL bAccept);

} // namespace afx
