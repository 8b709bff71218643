// NestedDesktop: the desktop a user runs, GNOME Shell or KDE Plasma's KWin,
// as a compositor of the test's own. Like weston in WestonSession it runs
// nested in a window that fills an Xvfb of its own (an XSession without a
// window manager): keys and clicks xdotool sends to that X display reach the
// compositor's seat, and a screenshot of the X display is its output.
//
// Each has its own session bus, accessibility bus and home, configuration
// and data folders in the session's runtime folder, so nothing of the user's
// settings is read or changed. GNOME Shell also needs a system bus (a
// private dbus-daemon), starts its own Xwayland, and is started with its
// notices off and with an extension of the test's own that lets it answer
// its Eval method, then taken out of the overview it starts in. KWin runs
// from a copy of its binary: the installed one carries a file capability
// that this kind of machine refuses to run.
//
// What the compositor knows of its windows (title, frame, minimised,
// active) and the window commands of its title bars and task switcher are
// reached over the session bus through tests/app/desktop_probe.py.
#pragma once

#include "XSession.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>

class NestedDesktop
{
public:
    enum class Kind { GnomeShell, KWin };

    explicit NestedDesktop(Kind kind) : m_kind(kind) {}
    ~NestedDesktop();   // stops the compositor and its buses, then the X session
    NestedDesktop(const NestedDesktop&) = delete;
    NestedDesktop& operator=(const NestedDesktop&) = delete;

    // The desktop's name, as XDG_CURRENT_DESKTOP gives it.
    QString Name() const;

    // The programs the desktop needs; the first one missing, or empty.
    static QString MissingProgram(Kind kind);

    // Starts Xvfb, the buses and the compositor, and waits until it answers
    // on the bus with its desktop shown (GNOME Shell out of its overview);
    // false with a reason.
    bool Start(QString* pError, QSize screen = QSize(1024, 768));

    // The environment of a program started on this desktop, as the desktop
    // gives it to programs: WAYLAND_DISPLAY, XDG_CURRENT_DESKTOP and
    // XDG_SESSION_TYPE=wayland, the session's Xwayland as DISPLAY where the
    // desktop has one (GNOME Shell), the accessibility bus; no platform
    // named for Qt, so the program chooses its own.
    QProcessEnvironment Environment() const { return m_clientEnv; }

    // Keys, typing, clicks and screenshots go through the X display.
    const XSession& X() const { return m_x; }

    // The compositor's normal windows and dialogs: objects with "title",
    // "pid", "frame" [x, y, width, height], "minimized" and "active"; empty
    // when the compositor gave no answer.
    QJsonArray Windows() const;
    // The title bar's minimise of the window so titled, and the activation
    // a click in the task switcher gives it; the windows afterwards.
    QJsonArray Minimize(const QString& title) const;
    QJsonArray Activate(const QString& title) const;

    // The compositor's log so far, for a look when a test failed.
    QString Log() const;

private:
    // desktop_probe.py's answer to args; false when it gave none.
    bool Probe(const QStringList& args, QJsonValue* pAnswer) const;
    QJsonArray ProbeWindows(const QStringList& args) const;
    bool StartGnomeShell(QString* pError, QSize screen);
    bool StartKWin(QString* pError, QSize screen);
    void Stop();

    Kind m_kind;
    XSession m_x;
    QProcess m_systemBus;
    QProcess m_compositor;
    QString m_log;
    QProcessEnvironment m_env;       // the compositor's
    QProcessEnvironment m_clientEnv; // its programs'
};
