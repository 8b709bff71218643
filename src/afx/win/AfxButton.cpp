// The push button control: a QPushButton whose clicks become WM_COMMAND
// (BN_CLICKED) messages to the window that holds it.
#include "afx/core/AfxMessages.h"
#include "afx/core/AfxStyles.h"
#include "afx/win/AfxControls.h"
#include "afx/win/AfxWindow.h"
#include "afx/win/CWnd.h"

#include <QPushButton>

#include <cstdio>
#include <cstdlib>

namespace {

class ButtonProc : public AfxWindowProc
{
public:
    LRESULT DefWindowProc(HWND, UINT message, WPARAM, LPARAM) override
    {
        std::fprintf(stderr, "push button: message 0x%04X is not supported\n", message);
        std::abort();
    }
};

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
    DWORD type = dwStyle & 0xF;
    if (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON) {
        std::fprintf(stderr, "CreatePushButton: button type %u is not supported\n", type);
        std::abort();
    }
    auto* button = new QPushButton(QString::fromUtf8(text ? text : ""), parent);
    // As in a Win32 dialog, the focused push button takes Enter; otherwise
    // the dialog's default button does, which this one shows it is.
    button->setAutoDefault(true);
    button->setDefault(type == BS_DEFPUSHBUTTON);
    HWND hWnd = RegisterWindow(button, std::make_unique<ButtonProc>(), nID);
    QObject::connect(button, &QPushButton::clicked, button, [button, hWnd, nID] {
        if (HWND hOwner = OwnerOf(button))
            ::SendMessage(hOwner, WM_COMMAND, MAKEWPARAM(nID, BN_CLICKED), reinterpret_cast<LPARAM>(hWnd));
    });
    return hWnd;
}

} // namespace afx
