// CConverterApp: the application object. It shows the main window as a modal
// dialog and ends the program when that window closes.
#pragma once

#include "afx/win/CWinApp.h"

class CConverterApp : public CWinApp
{
public:
    CConverterApp();
    ~CConverterApp() override;

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern CConverterApp theApp;
