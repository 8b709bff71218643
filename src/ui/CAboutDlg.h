// CAboutDlg: the about box, opened from the main window's system menu. Its
// OK button ends it through CDialog's own OnOK.
#pragma once

#include "afx/win/CDialog.h"

class CAboutDlg : public CDialog
{
public:
    CAboutDlg();
    ~CAboutDlg() override;

protected:
    DECLARE_MESSAGE_MAP()
};
