#include "afx/win/CDialog.h"

#include <cstdio>
#include <cstdlib>

IMPLEMENT_DYNAMIC(CDialog, CWnd)

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDHelp(nIDTemplate), m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd)
{
}

CDialog::~CDialog() = default;

INT_PTR CDialog::DoModal()
{
    std::fprintf(stderr, "CDialog::DoModal: not built yet\n");
    std::abort();
}

void CDialog::EndDialog(int) {}
BOOL CDialog::UpdateData(BOOL) { return TRUE; }
void CDialog::DoDataExchange(CDataExchange*) {}
BOOL CDialog::OnInitDialog() { return TRUE; }
void CDialog::OnOK() { EndDialog(1); }
void CDialog::OnCancel() { EndDialog(2); }
