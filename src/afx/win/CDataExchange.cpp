#include "afx/win/CDataExchange.h"

#include "afx/core/AfxMessages.h"
#include "afx/core/AfxUnsupported.h"
#include "afx/win/CWnd.h"
#include "afx/win/detail/AfxWindow.h"

CDataExchange::CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd)
{
}

HWND CDataExchange::PrepareCtrl(int nIDC)
{
    CWnd* pCtrl = m_pDlgWnd->GetDlgItem(nIDC);
    AFX_VERIFY(pCtrl, "CDataExchange: the window has no control %d", nIDC);
    return pCtrl->m_hWnd;
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    // A handle of a window that is gone (an earlier run of the dialog) counts
    // as none, so that the member binds to the new control.
    if (rControl.m_hWnd && afx::IsWindowAlive(rControl.m_hWnd))
        return;
    HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
    AFX_VERIFY(rControl.SubclassWindow(hWndCtrl), "DDX_Control: control %d cannot be attached", nIDC);
}

void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index)
{
    HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        index = static_cast<int>(::SendMessage(hWndCtrl, CB_GETCURSEL, 0, 0));
    else
        ::SendMessage(hWndCtrl, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}
