// CDialog: a dialog window built from its template in the resource tables and
// run modally by DoModal.
#pragma once

#include "afx/win/CWnd.h"

class CDataExchange;

class CDialog : public CWnd
{
    DECLARE_DYNAMIC(CDialog)
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Creates the window from the template, runs it until EndDialog and
    // destroys the window before returning the code given to EndDialog.
    virtual INT_PTR DoModal();
    void EndDialog(int nResult);

    // Moves data between the controls and the members bound in
    // DoDataExchange: FALSE puts members into controls, TRUE reads controls.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    UINT m_nIDHelp;
    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
};
