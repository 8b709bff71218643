// Files dropped on a window, handed over as Win32's shell does: a window that
// accepts dropped files (CWnd::DragAcceptFiles) gets WM_DROPFILES, wParam an
// HDROP, when files are dropped on it or on a child of it that takes no drops
// itself. The HDROP lists the dropped files' full paths in the order the drop
// gave them, folders as folders; the receiver reads it with DragQueryFile and
// frees it with DragFinish.
//
// DragQueryFile(hDrop, iFile, lpszFile, cch):
//   iFile 0xFFFFFFFF:  the number of files.
//   lpszFile null:     the length of file iFile's path, without terminator.
//   otherwise:         copies that path, cut to cch - 1 characters, and a
//                      terminator; returns the characters copied, without it.
//   0 for an iFile past the last file, and when cch is 0.
// DragFinish(hDrop) frees the handle.
//
// What the window layer takes as a drop: the file URLs of a drag
// (text/uri-list, which a file manager offers, on X11 and on Wayland alike),
// only local ones (file: with no host or "localhost"); other URLs (http:,
// sftp:, another host's files) are left out, and a drag with no local file
// is not taken. A path arrives byte for byte as the URL spells it, also where
// it is not UTF-8. A drop is always taken as a copy, so the source never
// removes what was dropped, as it may after a move.
#pragma once

#include "afx/core/AfxTypes.h"

UINT DragQueryFile(HDROP hDrop, UINT iFile, LPSTR lpszFile, UINT cch);
void DragFinish(HDROP hDrop);
