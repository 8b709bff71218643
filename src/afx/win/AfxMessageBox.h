// AfxMessageBox: a modal message box captioned with the application's name.
// From another thread the box is shown on the user-interface thread while the
// caller waits; it is modal to the innermost modal dialog (or, with none, to
// the newest top-level window), and when that window is gone, or none exists,
// the call returns 0 at once without showing anything.
#pragma once

#include "afx/core/AfxStyles.h"
#include "afx/core/AfxTypes.h"

#include <functional>

int AfxMessageBox(LPCTSTR lpszText, UINT nType = 0, UINT nIDHelp = 0);

// Replaces the box by a handler (tests and the headless driver answer boxes
// this way); the handler runs on the user-interface thread and its result is
// returned. An empty handler restores the real box.
typedef std::function<int(LPCTSTR lpszText, LPCTSTR lpszCaption, UINT nType)> AfxMessageBoxHandler;
void AfxSetMessageBoxHandler(AfxMessageBoxHandler handler);
