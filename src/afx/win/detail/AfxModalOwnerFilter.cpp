#include "afx/win/detail/AfxModalOwnerFilter.h"

#include "afx/win/detail/AfxWindow.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

// The window a window is shown over (its transient parent), or null.
QWidget* OwnerOf(const QWidget* window)
{
    return window->parentWidget() ? window->parentWidget()->window() : nullptr;
}

bool Owns(const QWidget* owner, const QWidget* window)
{
    for (QWidget* w = OwnerOf(window); w; w = OwnerOf(w))
        if (w == owner)
            return true;
    return false;
}

} // namespace

void AfxModalOwnerFilter::Install()
{
    afx::RequireUiThread("AfxModalOwnerFilter::Install");
    // Its parent is the application, which deletes it at the end.
    static QPointer<AfxModalOwnerFilter> s_pFilter;
    if (!s_pFilter) {
        s_pFilter = new AfxModalOwnerFilter(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(s_pFilter);
    }
}

bool AfxModalOwnerFilter::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::WindowStateChange && type != QEvent::WindowActivate)
        return false;
    auto* window = qobject_cast<QWidget*>(watched);
    QWidget* modal = QApplication::activeModalWidget();
    if (!window || !window->isWindow() || !modal || !modal->isVisible())
        return false;

    if (window == modal) {
        if (type == QEvent::WindowStateChange && modal->isMinimized())
            for (QWidget* owner = OwnerOf(modal); owner; owner = OwnerOf(owner))
                if (!owner->isMinimized())
                    owner->showMinimized();
        return false;
    }
    if (!Owns(window, modal) || window->isMinimized())
        return false;
    // After the owner's own event: the box comes to the front once the
    // window system is done with the owner.
    QTimer::singleShot(0, modal, [box = QPointer<QWidget>(modal)] {
        if (!box || QApplication::activeModalWidget() != box || !box->isVisible())
            return;
        if (box->isMinimized())
            box->showNormal();
        box->raise();
        box->activateWindow();
    });
    return false;
}
