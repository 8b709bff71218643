// Window message numbers, notification codes and the structures that travel
// with list-view messages: the subset the program sends or handles, with the
// numbers Win32 gives them.
#pragma once

#include "afx/core/AfxTypes.h"

#define LOWORD(l) (static_cast<WORD>(static_cast<std::uintptr_t>(l) & 0xFFFF))
#define HIWORD(l) (static_cast<WORD>((static_cast<std::uintptr_t>(l) >> 16) & 0xFFFF))
#define MAKELONG(lo, hi) (static_cast<LONG>((static_cast<DWORD>(static_cast<WORD>(lo))) | (static_cast<DWORD>(static_cast<WORD>(hi)) << 16)))
#define MAKEWPARAM(lo, hi) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(lo, hi))))
#define MAKELPARAM(lo, hi) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(lo, hi))))

// Window messages.
#define WM_NULL             0x0000
#define WM_SIZE             0x0005
#define WM_PAINT            0x000F
#define WM_CLOSE            0x0010
#define WM_QUIT             0x0012
#define WM_ICONERASEBKGND   0x0027
#define WM_QUERYDRAGICON    0x0037
#define WM_SETICON          0x0080
#define WM_INITDIALOG       0x0110
#define WM_COMMAND          0x0111
#define WM_SYSCOMMAND       0x0112
#define WM_DROPFILES        0x0233
#define WM_USER             0x0400

// WM_SIZE kinds.
#define SIZE_RESTORED  0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// WM_SYSCOMMAND commands.
#define SC_SIZE     0xF000
#define SC_MOVE     0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE    0xF060
#define SC_RESTORE  0xF120

// WM_SETICON kinds.
#define ICON_SMALL 0
#define ICON_BIG   1

// Commands that the framework sends: F1 in a dialog sends ID_HELP.
#define ID_HELP 0xE146

// Notification codes of WM_COMMAND.
#define CN_COMMAND 0
#define BN_CLICKED 0

// Combo boxes.
#define CB_ERR       (-1)
#define CB_ADDSTRING 0x0143
#define CB_GETCOUNT  0x0146
#define CB_GETCURSEL 0x0147
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_SETCURSEL 0x014E

// List views.
#define LVM_FIRST                    0x1000
#define LVM_GETITEMCOUNT             (LVM_FIRST + 4)
#define LVM_INSERTITEM               (LVM_FIRST + 7)
#define LVM_DELETEALLITEMS           (LVM_FIRST + 9)
#define LVM_INSERTCOLUMN             (LVM_FIRST + 27)
#define LVM_GETCOLUMNWIDTH           (LVM_FIRST + 29)
#define LVM_SETCOLUMNWIDTH           (LVM_FIRST + 30)
#define LVM_GETITEMTEXT              (LVM_FIRST + 45)
#define LVM_SETITEMTEXT              (LVM_FIRST + 46)
#define LVM_SETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 54)
#define LVM_GETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 55)
// The layer's own list-view message; no Win32 list view has it. Sets a
// subitem's text as LVM_SETITEMTEXT does, but only while the item's own text
// (column 0) is still the one given: the test and the write are one step.
// wParam: the item; lParam: an LVSETITEMTEXTIF. TRUE when the text was set.
#define LVM_SETITEMTEXTIF            (LVM_FIRST + 0xF0)

#define LVIF_TEXT  0x0001
#define LVCF_FMT   0x0001
#define LVCF_WIDTH 0x0002
#define LVCF_TEXT  0x0004
#define LVCF_SUBITEM 0x0008
#define LVCFMT_LEFT 0x0000
#define LVS_EX_FULLROWSELECT 0x00000020

struct LVITEM
{
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    UINT stateMask;
    LPSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};

// LVM_SETITEMTEXTIF: the subitem and its new text as for LVM_SETITEMTEXT,
// and the text that the item's column 0 must hold.
struct LVSETITEMTEXTIF
{
    LVITEM item;
    LPCSTR pszItemText;
};

struct LVCOLUMN
{
    UINT mask;
    int fmt;
    int cx;
    LPSTR pszText;
    int cchTextMax;
    int iSubItem;
};

// Common dialog messages, sent to the file dialog's window.
#define CDM_FIRST         (WM_USER + 100)
#define CDM_GETSPEC       (CDM_FIRST + 0)
#define CDM_GETFILEPATH   (CDM_FIRST + 1)
#define CDM_GETFOLDERPATH (CDM_FIRST + 2)

// Message boxes.
#define MB_OK          0x00000000
#define MB_ICONERROR   0x00000010
