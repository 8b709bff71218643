/*
 * Shows a message box with an OK button, or gives the text to the installed handler instead.
 * AfxMessageBox finds the owner window and passes ShowBox to CallOnWindowThread for it.
 */
#include "afx/win/AfxMessageBox.h"

#include "afx/core/AfxAppName.h"
#include "afx/core/AfxMessages.h"
#include "afx/core/AfxUnsupported.h"
#include "afx/core/CString.h"
#include "afx/win/detail/AfxModalOwnerFilter.h"
#include "afx/win/detail/AfxWindow.h"

#include <QMessageBox>
#include <QWidget>

#include <mutex>

namespace {

std::mutex g_handlerLock;
AfxMessageBoxHandler g_handler;

int ShowBox(HWND hOwner, const CString& text, UINT nType)
{
    AfxMessageBoxHandler handler;
    {
        std::lock_guard<std::mutex> hold(g_handlerLock);
        // The handler is copied so that it runs with the lock released; it may then call
        // AfxSetMessageBoxHandler without a deadlock.
        handler = g_handler;
    }
    if (handler)
        return handler(text, AfxGetAppName(), nType);
    AfxModalOwnerFilter::Install();
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(AfxGetAppName()), QString::fromUtf8(static_cast<LPCTSTR>(text)),
                    QMessageBox::Ok, afx::WidgetFromHandle(hOwner));
    box.exec();
    return IDOK;
}

} // namespace

void AfxSetMessageBoxHandler(AfxMessageBoxHandler handler)
{
    std::lock_guard<std::mutex> hold(g_handlerLock);
    g_handler = std::move(handler);
}

int AfxMessageBox(LPCTSTR lpszText, UINT nType, UINT)
{
    AFX_VERIFY((nType & ~static_cast<UINT>(MB_ICONERROR)) == MB_OK, "AfxMessageBox: only MB_OK boxes are supported");
    CString text(lpszText);
    HWND hOwner = afx::MessageBoxOwner();
    // Without an owner neither the box nor the handler runs, and 0 is returned.
    if (!hOwner)
        return 0;
    // The text is captured by value, so the call does not depend on the caller's buffer.
    return static_cast<int>(afx::CallOnWindowThread(hOwner, [hOwner, text, nType] {
        return static_cast<LRESULT>(ShowBox(hOwner, text, nType));
    }));
}
