// CDialog: a dialog window built from its template in the resource tables
// and run modally by DoModal.
//
// DoModal creates the window and sends it WM_SIZE (before any control
// exists, as Win32 does at creation), creates the controls in template order,
// sends WM_INITDIALOG (-> OnInitDialog, which adds the template's DLGINIT
// combo entries and calls UpdateData(FALSE)), shows the window modal over its
// owner and runs until EndDialog. Before it returns it destroys the window
// and with it every control handle, so that messages sent to them afterwards,
// from any thread, return 0 at once.
//
// Commands: IDOK -> OnOK, IDCANCEL -> OnCancel (Esc, the close box and the
// system menu's Close all end there), unless a derived map says otherwise.
#pragma once

#include "afx/win/CWnd.h"

class CDialog : public CWnd
{
    DECLARE_DYNAMIC(CDialog)
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // The code given to EndDialog, or -1 when the template does not exist.
    virtual INT_PTR DoModal();
    // Ends the running DoModal with nResult once the current message is done.
    void EndDialog(int nResult);

protected:
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    UINT m_nIDHelp;
    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

    DECLARE_MESSAGE_MAP()

private:
    struct ModalState;
    ModalState* m_pModal = nullptr;   // while DoModal runs
};
