// The application's name: the executable's file name without its extension,
// so that renaming the program renames the caption of its message boxes.
#pragma once

#include "afx/core/AfxTypes.h"

LPCTSTR AfxGetAppName();
