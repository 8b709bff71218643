// The push button control: a QPushButton whose clicks become WM_COMMAND
// (BN_CLICKED) messages to the window that holds it.
#include "afx/core/AfxMessages.h"
#include "afx/core/AfxStyles.h"
#include "afx/core/AfxUnsupported.h"
#include "afx/win/CWnd.h"
#include "afx/win/detail/AfxControls.h"
#include "afx/win/detail/AfxWindow.h"

#include <QPushButton>

namespace {

// The nearest enclosing widget that is a window of the layer: the dialog.
HWND OwnerOf(QWidget* widget)
{
    for (QWidget* p = widget->parentWidget(); p; p = p->parentWidget())
        if (HWND hWnd = afx::HandleFromWidget(p))
            return hWnd;
    return nullptr;
}

} // namespace

namespace afx {

HWND CreatePushButton(QWidget* parent, LPCSTR text, DWORD dwStyle, int nID)
{
    const DWORD type = dwStyle & BS_TYPEMASK;
    AFX_VERIFY(type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON, "CreatePushButton: button type %u is not supported", type);
    auto* button = new QPushButton(QString::fromUtf8(text ? text : ""), parent);
    // As in a Win32 dialog, the focused push button takes Enter; otherwise
    // the dialog's default button does, which this one shows it is.
    button->setAutoDefault(true);
    button->setDefault(type == BS_DEFPUSHBUTTON);
    HWND hWnd = RegisterWindow(button, std::make_unique<NoMessagesProc>("push button"), nID);
    QObject::connect(button, &QPushButton::clicked, button, [button, hWnd, nID] {
        if (HWND hOwner = OwnerOf(button))
            ::SendMessage(hOwner, WM_COMMAND, MAKEWPARAM(nID, BN_CLICKED), reinterpret_cast<LPARAM>(hWnd));
    });
    return hWnd;
}

} // namespace afx
