// CDataExchange and the DDX_ routines: the moves between a window's controls
// and the members bound to them in DoDataExchange, in one direction per call
// of UpdateData (TRUE: controls into members; FALSE: members into controls).
#pragma once

#include "afx/core/AfxTypes.h"

class CWnd;

class CDataExchange
{
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate);

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;

    // The control nIDC of the window; a missing control aborts, since the
    // exchange names controls of the window's own template.
    HWND PrepareCtrl(int nIDC);
};

// Attaches rControl to the control nIDC, once: later exchanges leave it.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

// The selection index of combo box nIDC: read with CB_GETCURSEL (-1 for no
// selection), written with CB_SETCURSEL (-1 clears the selection).
void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index);
