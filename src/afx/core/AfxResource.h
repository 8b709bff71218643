// The program's resources as tables: dialog templates, their combo-box
// initialisation data, the string table, icons and the version block. The
// tables are generated at build time from res/kavro.rc by res/rc2cpp.py into
// the kavro_res library, which defines AfxGetResources(). Every program and
// test that uses resources links kavro_res.
#pragma once

#include "afx/core/AfxTypes.h"

// One control of a dialog template, in template order (= tab order).
struct AfxDlgItem
{
    int id;                // control id; IDC_STATIC is -1
    LPCSTR className;      // "BUTTON", "COMBOBOX", "STATIC", "SysListView32", ...
    LPCSTR text;           // control text (UTF-8); empty for none
    int iconId;            // SS_ICON statics: the icon resource number, else 0
    int x, y, cx, cy;      // dialog units
    DWORD style;
    DWORD exStyle;
};

struct AfxDlgTemplate
{
    UINT id;
    BOOL bEx;              // DIALOGEX rather than DIALOG
    int x, y, cx, cy;      // dialog units
    DWORD style;
    DWORD exStyle;
    LPCSTR caption;        // UTF-8
    LPCSTR fontName;       // "MS Sans Serif"
    int pointSize;
    const AfxDlgItem* items;
    int itemCount;
};

// One DLGINIT entry: a message (CB_ADDSTRING) with its text for a control.
struct AfxDlgInitEntry
{
    UINT dialogId;
    int controlId;
    UINT message;
    LPCSTR text;           // UTF-8
};

struct AfxStringEntry
{
    UINT id;
    LPCSTR text;           // UTF-8
};

// An icon group resource: the bytes of the .ico file it was built from.
struct AfxIconResource
{
    UINT id;
    const BYTE* data;
    size_t size;
};

struct AfxVersionString
{
    LPCSTR key;            // "FileVersion", "ProductName", ...
    LPCSTR value;
};

struct AfxVersionInfo
{
    WORD fileVersion[4];
    WORD productVersion[4];
    DWORD fileFlagsMask, fileFlags, fileOS, fileType, fileSubtype;
    LPCSTR blockName;      // "040904b0"
    const AfxVersionString* strings;
    int stringCount;
    WORD language, codePage; // the translation entry
};

struct AfxResources
{
    const AfxDlgTemplate* dialogs;
    int dialogCount;
    const AfxDlgInitEntry* dlgInit;
    int dlgInitCount;
    const AfxStringEntry* strings;
    int stringCount;
    const AfxIconResource* icons;
    int iconCount;
    const AfxVersionInfo* version;  // null when the script has none
};

// Defined by the generated resource library.
const AfxResources& AfxGetResources();

// Look-ups; null when the resource does not exist.
LPCSTR AfxFindStringResource(UINT nID);
const AfxDlgTemplate* AfxFindDialogResource(UINT nID);
const AfxIconResource* AfxFindIconResource(UINT nID);
