// Factories of the controls that dialog templates and Create calls make: each
// builds the Qt widget, registers it as a window with its default processing
// and returns the handle. Window layer only; user-interface thread only.
#pragma once

#include "afx/core/AfxTypes.h"

class QWidget;

namespace afx {

// A report-style list view ("SysListView32") over a QTreeWidget.
HWND CreateListView(QWidget* parent, DWORD dwStyle, DWORD dwExStyle, int nID);

} // namespace afx
