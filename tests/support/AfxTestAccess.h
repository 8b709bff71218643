// The window layer's internals that tests and the headless conversion driver
// reach past the MFC-style interface, and nothing more: the handle table (a
// handle's widget and back, a control's id, whether a window is alive, the
// owner of message boxes, a window registered with processing of the test's
// own), the dialog window a template builds, the Qt icon behind an icon
// handle, what a list view's path cell shows, and an HDROP made of paths.
// Application code never includes these.
#pragma once

#include "afx/win/detail/AfxControls.h"
#include "afx/win/detail/AfxDialogWindow.h"
#include "afx/win/detail/AfxDropTarget.h"
#include "afx/win/detail/AfxIcon.h"
#include "afx/win/detail/AfxWindow.h"
