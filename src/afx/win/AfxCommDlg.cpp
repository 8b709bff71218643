#include "afx/win/AfxCommDlg.h"

#include "afx/win/detail/AfxCommDlg.h"

namespace {
// Per thread, as in Win32: a dialog on one thread never sees another's code.
thread_local DWORD t_extendedError = 0;
} // namespace

DWORD CommDlgExtendedError()
{
    return t_extendedError;
}

namespace afx {

void SetCommDlgExtendedError(DWORD dwError)
{
    t_extendedError = dwError;
}

} // namespace afx
