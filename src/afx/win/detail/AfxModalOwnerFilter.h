// AfxModalOwnerFilter: a modal box never leaves its owner dead. Where the
// window system lets a modal box be minimised (Qt's own title bar on a
// Wayland compositor, KWin's, GNOME's Super+H), its owner would stay on the
// screen looking active while taking no input. So, for the active modal
// window (QApplication::activeModalWidget()):
// - minimised as far as Qt learns it: the windows that own it are minimised
//   with it, as X11 window managers do with a transient window's owner;
// - one of its owners activated, or shown again after a minimise, while the
//   box is open: the box is shown normal again, in front and active (a
//   Wayland compositor that minimised the box on its own never tells the
//   program, so the owner's activation is what brings the box back).
// Window layer only; user-interface thread only.
#pragma once

#include <QObject>

class QWidget;

class AfxModalOwnerFilter : public QObject
{
public:
    // Filters the application's events from now on; once is enough, later
    // calls do nothing. The application object must exist.
    static void Install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit AfxModalOwnerFilter(QObject* parent) : QObject(parent) {}
};
