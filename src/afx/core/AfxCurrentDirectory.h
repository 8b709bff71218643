// GetCurrentDirectoryA: the process's current directory, with Win32's
// buffer-size contract.
#pragma once

#include "afx/core/AfxTypes.h"

// Copies the current directory with its terminator into lpBuffer when it fits
// in nBufferLength bytes and returns its length without the terminator. When
// it does not fit, writes nothing and returns the size it needs, terminator
// included. Returns 0 when the directory cannot be read (it was removed).
DWORD GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer);
