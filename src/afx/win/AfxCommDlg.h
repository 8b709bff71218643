// The open-file dialog's Win32 interface: the OPENFILENAME structure with the
// fields the program uses, its flags, and the dialog's extended error codes.
// CFileDialog runs the dialog; CommDlgExtendedError reports why the last one
// on this thread ended without a result.
#pragma once

#include "afx/core/AfxTypes.h"

// OPENFILENAME flags.
#define OFN_HIDEREADONLY      0x00000004
#define OFN_NOCHANGEDIR       0x00000008
#define OFN_ENABLEHOOK        0x00000020
#define OFN_ALLOWMULTISELECT  0x00000200
#define OFN_FILEMUSTEXIST     0x00001000
#define OFN_EXPLORER          0x00080000

// CommDlgExtendedError codes.
#define FNERR_BUFFERTOOSMALL  0x3003

// The fields of Win32's OPENFILENAME that the program and the framework use,
// in Win32's order. Texts are char text in the locale's encoding.
//   lpstrFilter: pairs of description and pattern (patterns separated by ';'),
//                each text with its terminator, the list closed by a second one.
//   lpstrFile:   in: the initial file name; out: the result (see CFileDialog).
struct OPENFILENAME
{
    DWORD lStructSize;
    HWND hwndOwner;
    LPCSTR lpstrFilter;
    LPSTR lpstrFile;
    DWORD nMaxFile;
    LPCSTR lpstrInitialDir;
    DWORD Flags;
    LPCSTR lpstrDefExt;
};

// Why the last file dialog of this thread gave no result: 0 after a plain
// cancel or a success, FNERR_BUFFERTOOSMALL when the result did not fit.
DWORD CommDlgExtendedError();
