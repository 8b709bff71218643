// The framework's standard control ids and the style words of dialog
// templates, controls and the version resource, with their Win32 values.
// The resource script includes this header too and res/rc2cpp.py reads it,
// so it must hold nothing but // comments and plain #define lines whose
// values are numbers, negative numbers in parentheses, or names defined
// before them joined by |.
#pragma once

// Command and control ids every dialog knows.
#define IDOK                    1
#define IDCANCEL                2
#define IDC_STATIC              (-1)

// Window styles.
#define WS_POPUP                0x80000000
#define WS_CHILD                0x40000000
#define WS_VISIBLE              0x10000000
#define WS_BORDER               0x00800000
#define WS_DLGFRAME             0x00400000
#define WS_CAPTION              0x00C00000  // WS_BORDER | WS_DLGFRAME
#define WS_VSCROLL              0x00200000
#define WS_SYSMENU              0x00080000
#define WS_THICKFRAME           0x00040000
#define WS_GROUP                0x00020000
#define WS_TABSTOP              0x00010000
#define WS_MINIMIZEBOX          0x00020000  // same bit as WS_GROUP, for top-level windows
#define WS_MAXIMIZEBOX          0x00010000  // same bit as WS_TABSTOP, for top-level windows

// Extended window styles.
#define WS_EX_STATICEDGE        0x00020000
#define WS_EX_APPWINDOW         0x00040000

// Dialog styles.
#define DS_SETFONT              0x40
#define DS_MODALFRAME           0x80

// Button styles: the bits of BS_TYPEMASK are the button type.
#define BS_TYPEMASK             0xF
#define BS_PUSHBUTTON           0x0
#define BS_DEFPUSHBUTTON        0x1

// Combo box styles: the bits of CBS_TYPEMASK (a name of the layer's own) are
// the combo box type.
#define CBS_TYPEMASK            0x3
#define CBS_SIMPLE              0x1
#define CBS_DROPDOWN            0x2
#define CBS_DROPDOWNLIST        0x3

// Static control styles: the bits of SS_TYPEMASK are the static type.
#define SS_TYPEMASK             0x1F
#define SS_LEFT                 0x0
#define SS_ICON                 0x3
#define SS_NOPREFIX             0x80

// List view styles: the bits of LVS_TYPEMASK are the view.
#define LVS_TYPEMASK            0x3
#define LVS_REPORT              0x1
#define LVS_SHOWSELALWAYS       0x8

// The version resource: its id and the values of its fixed part.
#define VS_VERSION_INFO         1
#define VS_FFI_FILEFLAGSMASK    0x3F
#define VOS__WINDOWS32          0x4
#define VFT_APP                 0x1
