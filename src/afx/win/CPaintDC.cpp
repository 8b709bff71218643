#include "afx/win/CPaintDC.h"

#include "afx/win/AfxIcon.h"
#include "afx/win/AfxWindow.h"
#include "afx/win/CWnd.h"

#include <QIcon>
#include <QPainter>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

struct AfxDC
{
    QPainter painter;
};

CPaintDC::CPaintDC(CWnd* pWnd)
    : m_hDC(nullptr)
{
    QWidget* widget = pWnd ? afx::WidgetFromHandle(pWnd->m_hWnd) : nullptr;
    if (!widget || !widget->testAttribute(Qt::WA_WState_InPaintEvent)) {
        std::fprintf(stderr, "CPaintDC: only inside the window's WM_PAINT\n");
        std::abort();
    }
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
    if (!hDC) {
        std::fprintf(stderr, "PainterFromDC: null device context\n");
        std::abort();
    }
    return hDC->painter;
}

} // namespace afx
