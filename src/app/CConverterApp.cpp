#include "app/CConverterApp.h"

#include "ui/CConverterDlg.h"

BEGIN_MESSAGE_MAP(CConverterApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CConverterApp theApp;

CConverterApp::CConverterApp()
    : CWinApp(nullptr)
{
}

CConverterApp::~CConverterApp() = default;

BOOL CConverterApp::InitInstance()
{
    CConverterDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    // No message loop after the dialog: the program ends here.
    return FALSE;
}
