// WestonSession: a Wayland desktop of the test's own. Weston, Debian's
// reference compositor, runs with its X11 backend as the only window of an
// Xvfb (an XSession without a window manager), filling its screen: the keys
// and clicks xdotool sends to that X display reach weston's seat as its
// keyboard and pointer, and a screenshot of the X display is weston's
// output. (Weston's headless backend has no keyboard, and Qt 6.4 crashes in
// its text input without one.) Its socket has a name of its own in the
// session's runtime folder, and the session has an accessibility bus: a
// Wayland client's windows are no X windows, so what the program shows is
// read over AT-SPI (tests/app/atspi_probe.py).
//
// The desktop is one colour (kBackground), without panel or screen lock, so
// a window stands out from it in a screenshot.
#pragma once

#include "XSession.h"

#include <QColor>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>

class WestonSession
{
public:
    WestonSession() = default;
    ~WestonSession();   // stops weston, then the X session
    WestonSession(const WestonSession&) = delete;
    WestonSession& operator=(const WestonSession&) = delete;

    static inline const QColor kBackground = QColor(0x33, 0x66, 0x99);

    // The programs a session needs; the first one missing, or empty.
    static QString MissingProgram();

    // Starts Xvfb, the session and accessibility buses and weston, and waits
    // until weston listens on its socket and shows its desktop; false with
    // a reason.
    bool Start(QString* pError, QSize screen = QSize(1024, 768));

    // The environment of a program shown on this desktop: WAYLAND_DISPLAY
    // names weston's socket, Qt is told to use Wayland and the accessibility
    // bus, and no X display is named, as in a Wayland session without X.
    QProcessEnvironment Environment() const { return m_env; }

    // Keys, typing, clicks and screenshots go through the X display.
    const XSession& X() const { return m_x; }

    // Weston's log so far, for a look when a test failed.
    QString Log() const;

private:
    void Stop();

    XSession m_x;
    QProcess m_weston;
    QString m_log;
    QProcessEnvironment m_env;
};
