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

    // The help command: shows what the program is and how it is used.
    void OnHelp();

    DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();

// The framework's entry point: call it from main. Returns the exit code.
int AfxWinMain(int argc, char** argv);
