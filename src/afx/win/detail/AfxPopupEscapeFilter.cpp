#include "afx/win/detail/AfxPopupEscapeFilter.h"

#include "afx/win/detail/AfxWindow.h"

#include <QApplication>
#include <QKeyEvent>

namespace {

bool IsPlainEscape(const QKeyEvent* key)
{
    return key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

void AfxPopupEscapeFilter::Install()
{
    afx::RequireUiThread("AfxPopupEscapeFilter::Install");
    // Its parent is the application, which deletes it at the end.
    static QPointer<AfxPopupEscapeFilter> s_pFilter;
    if (!s_pFilter) {
        s_pFilter = new AfxPopupEscapeFilter(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(s_pFilter);
    }
}

bool AfxPopupEscapeFilter::eventFilter(QObject* watched, QEvent* event)
{
    // A key event reaches its window first, then the widgets; only that
    // first stop is looked at.
    const QEvent::Type type = event->type();
    if ((type != QEvent::ShortcutOverride && type != QEvent::KeyPress) || !watched->isWindowType())
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (type == QEvent::ShortcutOverride) {
        if (IsPlainEscape(key) && QApplication::activePopupWidget()) {
            m_window = watched;
            m_nTimestamp = key->timestamp();
        }
        return false;
    }
    // The override and the press of one key reach the same window with the
    // same time stamp.
    const bool closedAPopup = m_window == watched && key->timestamp() == m_nTimestamp && IsPlainEscape(key);
    m_window = nullptr;
    return closedAPopup && !QApplication::activePopupWidget();
}
