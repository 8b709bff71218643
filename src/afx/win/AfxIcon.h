// Icons: an HICON is a loaded icon resource (all its images, 32x32 and
// 16x16), loaded once per id and kept for the life of the program as Win32
// keeps shared icons. GetSystemMetrics answers the icon sizes the program
// asks for. User-interface thread only.
#pragma once

#include "afx/core/AfxTypes.h"

#define SM_CXICON 11
#define SM_CYICON 12

// The icon resource nID, or null when the program has no such icon.
// CWinApp::LoadIcon is this call.
HICON AfxLoadIcon(UINT nID);

// SM_CXICON and SM_CYICON (32): the size DrawIcon draws at. Other indices
// are not supported.
int GetSystemMetrics(int nIndex);
