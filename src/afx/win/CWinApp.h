// CWinApp: the application object. The program defines exactly one, as a
// global; its main hands over to AfxWinMain, which brings up the toolkit and
// calls InitInstance. An InitInstance that returns FALSE ends the program
// (after ExitInstance), which is how a dialog-based program ends when its
// dialog closes.
#pragma once

#include "afx/core/CWinThread.h"
#include "afx/win/CWnd.h"

class CWinApp : public CWinThread
{
    DECLARE_DYNAMIC(CWinApp)
public:
    // A null name takes the executable's file name without its extension.
    explicit CWinApp(LPCTSTR lpszAppName = nullptr);
    ~CWinApp() override;

    LPCTSTR m_pszAppName;
    CWnd* m_pMainWnd = nullptr;

    HICON LoadIcon(UINT nIDResource) const;

    // The help command: a message box (captioned as every one of the
    // program's) with the version resource's description, then the product
    // name and version as a person reads it: "Kavró 1.0.0.1".
    void OnHelp();

    DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();

// The framework's entry point: call it from main. Returns the exit code.
int AfxWinMain(int argc, char** argv);
