#include "afx/win/detail/AfxPointerMoveSize.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

namespace {

// The edges a resize starts from: those of the third of the window the press
// is in, the bottom-right corner from the middle.
Qt::Edges EdgesNear(QPointF pos, QSize size)
{
    Qt::Edges edges;
    if (pos.x() < size.width() / 3.0)
        edges |= Qt::LeftEdge;
    else if (pos.x() > size.width() * 2 / 3.0)
        edges |= Qt::RightEdge;
    if (pos.y() < size.height() / 3.0)
        edges |= Qt::TopEdge;
    else if (pos.y() > size.height() * 2 / 3.0)
        edges |= Qt::BottomEdge;
    return edges ? edges : Qt::RightEdge | Qt::BottomEdge;
}

} // namespace

void AfxPointerMoveSize::Arm(QWindow* window, Kind kind)
{
    // One arming per window: a second choice replaces the first. (The class
    // has no meta-object of its own, so no findChildren of it.)
    const QObjectList children = window->children();
    for (QObject* child : children)
        if (auto* armed = dynamic_cast<AfxPointerMoveSize*>(child))
            armed->Disarm();
    new AfxPointerMoveSize(window, kind);
}

AfxPointerMoveSize::AfxPointerMoveSize(QWindow* window, Kind kind)
    : QObject(window), m_window(window), m_kind(kind)
{
    // The window's own events come before its widgets see them.
    window->installEventFilter(this);
    QGuiApplication::setOverrideCursor(kind == Kind::Move ? Qt::SizeAllCursor : Qt::SizeFDiagCursor);
}

AfxPointerMoveSize::~AfxPointerMoveSize()
{
    QGuiApplication::restoreOverrideCursor();
}

void AfxPointerMoveSize::Disarm()
{
    m_window->removeEventFilter(this);
    deleteLater();
}

bool AfxPointerMoveSize::eventFilter(QObject*, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton) {
            if (m_kind == Kind::Move)
                m_window->startSystemMove();
            else
                m_window->startSystemResize(EdgesNear(press->position(), m_window->size()));
        }
        Disarm();
        return true;   // the press starts the move, it clicks nothing
    }
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape)
            return false;
        Disarm();
        return true;
    case QEvent::FocusOut:
        Disarm();
        return false;
    default:
        return false;
    }
}
