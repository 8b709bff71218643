// Factories of the controls that dialog templates and Create calls make: each
// builds the Qt widget, registers it as a window with its default processing
// and returns the handle. The caller places the widget. Window layer only;
// user-interface thread only.
#pragma once

#include "afx/core/AfxTypes.h"
#include "afx/core/AfxUnsupported.h"
#include "afx/win/detail/AfxWindow.h"

class QString;
class QWidget;

namespace afx {

// The default processing of a control that answers no messages of its own:
// a message sent to it is unsupported use, reported under the control's kind.
class NoMessagesProc : public AfxWindowProc
{
public:
    explicit NoMessagesProc(const char* kind) : m_kind(kind) {}
    LRESULT DefWindowProc(HWND, UINT message, WPARAM, LPARAM) override
    {
        AfxUnsupported("%s: message 0x%04X is not supported", m_kind, message);
    }

private:
    const char* m_kind;
};

// A report-style list view ("SysListView32") over a QTreeWidget.
HWND CreateListView(QWidget* parent, DWORD dwStyle, DWORD dwExStyle, int nID);
// What the first column of item nItem shows now: its path shortened to the
// cell (afx::ElidePath); "" for no such item.
QString ListViewShownPath(HWND hList, int nItem);

// A push button (BS_PUSHBUTTON or BS_DEFPUSHBUTTON) over a QPushButton. A
// click sends WM_COMMAND with (nID, BN_CLICKED) and the button's handle to
// the window that holds it. It answers no messages of its own.
HWND CreatePushButton(QWidget* parent, LPCSTR text, DWORD dwStyle, int nID);

// A drop-down-list combo box (CBS_DROPDOWNLIST) over a QComboBox: unsorted,
// no selection until one is set. It answers CB_ADDSTRING, CB_GETCOUNT,
// CB_GETCURSEL, CB_SETCURSEL, CB_GETLBTEXT and CB_GETLBTEXTLEN.
HWND CreateComboBox(QWidget* parent, DWORD dwStyle, int nID);

// A static control over a QLabel: text (SS_LEFT: left-aligned, wrapped at
// word ends, "&" marks a mnemonic and "&&" shows one "&" unless SS_NOPREFIX)
// or an icon (SS_ICON: the icon resource iconId at SM_CXICON x SM_CYICON).
// It answers no messages of its own.
HWND CreateStatic(QWidget* parent, LPCSTR text, int iconId, DWORD dwStyle, int nID);

} // namespace afx
