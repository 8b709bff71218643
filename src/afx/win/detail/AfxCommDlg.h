// The window layer's side of CommDlgExtendedError: the file dialog sets this
// thread's code when it ends.
#pragma once

#include "afx/core/AfxTypes.h"

namespace afx {

void SetCommDlgExtendedError(DWORD dwError);

} // namespace afx
