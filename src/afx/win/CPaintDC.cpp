/*
 * Holds one QPainter open from constructor to destructor; DrawIcon and PainterFromDC both draw
 * through it by way of the HDC. The object must therefore be destroyed before the paint event
 * ends, as a local variable in the handler is.
 */
#include "afx/win/CPaintDC.h"

#include "afx/core/AfxUnsupported.h"
#include "afx/win/AfxIcon.h"
#include "afx/win/CWnd.h"
#include "afx/win/detail/AfxIcon.h"
#include "afx/win/detail/AfxWindow.h"
#include "afx/win/detail/CPaintDC.h"

#include <QIcon>
#include <QPainter>
#include <QWidget>

struct AfxDC
{
    QPainter painter;
};

CPaintDC::CPaintDC(CWnd* pWnd)
    : m_hDC(nullptr)
{
    QWidget* widget = pWnd ? afx::WidgetFromHandle(pWnd->m_hWnd) : nullptr;
    // Qt sets this attribute only while it delivers a paint event, so a null or vanished window
    // and a call at another time all stop here, before anything is allocated.
    AFX_VERIFY(widget && widget->testAttribute(Qt::WA_WState_InPaintEvent),
               "CPaintDC: only inside the window's WM_PAINT");
    m_hDC = new AfxDC;
    m_hDC->painter.begin(widget);
}

CPaintDC::~CPaintDC()
{
    m_hDC->painter.end();
    delete m_hDC;
}

BOOL CPaintDC::DrawIcon(int x, int y, HICON hIcon)
{
    if (!hIcon)
        return FALSE;
    int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
    m_hDC->painter.drawPixmap(x, y, afx::IconFromHandle(hIcon).pixmap(cx, cy));
    return TRUE;
}

namespace afx {

QPainter& PainterFromDC(HDC hDC)
{
    AFX_VERIFY(hDC, "PainterFromDC: null device context");
    return hDC->painter;
}

} // namespace afx
