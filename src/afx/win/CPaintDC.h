// CPaintDC: the device context of a window's WM_PAINT, a QPainter on the
// window's widget. It exists only inside the window's WM_PAINT handling (Qt
// paints only inside a paint event); anywhere else it aborts.
#pragma once

#include "afx/core/CObject.h"

class CWnd;

class CPaintDC : public CObject
{
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;

    HDC m_hDC;

    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }

    // Draws the icon's SM_CXICON x SM_CYICON image with its top-left at x, y.
    BOOL DrawIcon(int x, int y, HICON hIcon);
};
