// AfxPopupEscapeFilter: Esc closes an open popup (a combo box's drop-down
// list, a menu, a completion list) and nothing else, on every platform.
//
// Under X11 the popup holds the keyboard, so the whole key goes to it. Under
// Wayland the compositor keeps the keyboard on the top-level window: Qt
// offers the key to the popup as a shortcut override first, the popup closes
// there, and Qt then delivers the key press to the top-level window's focus
// widget, where a dialog would take it as Cancel (the program's windows as
// "Kilépés", Qt's file dialog as its own cancel). The filter drops that
// press: the press of an Esc whose shortcut override reached a window while
// a popup was open, once that popup has closed. A popup that is still open
// at the press (a menu, which closes on the press itself) gets it as usual.
// Window layer only; user-interface thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QtGlobal>

class AfxPopupEscapeFilter : public QObject
{
public:
    // Filters the application's events from now on; once is enough, later
    // calls do nothing. The application object must exist.
    static void Install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit AfxPopupEscapeFilter(QObject* parent) : QObject(parent) {}

    // The window and time of the Esc whose override found a popup open,
    // until the next key press reaches a window.
    QPointer<QObject> m_window;
    quint64 m_nTimestamp = 0;
};
