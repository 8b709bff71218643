// The window layer's side of CPaintDC: the painter behind a device context,
// for the default processing that paints into a context it is handed.
#pragma once

#include "afx/core/AfxTypes.h"

class QPainter;

namespace afx {

QPainter& PainterFromDC(HDC hDC);

} // namespace afx
