// The window layer's side of the icons: the Qt icon behind a handle, for the
// controls and windows that show one.
#pragma once

#include "afx/core/AfxTypes.h"

class QIcon;

namespace afx {

const QIcon& IconFromHandle(HICON hIcon);

} // namespace afx
