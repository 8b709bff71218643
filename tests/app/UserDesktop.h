// UserDesktop: the desktop a user runs, GNOME Shell or KDE Plasma's KWin,
// as a compositor of the test's own, and the seat of a person in front of
// it.
//
// GNOME Shell runs headless, its screen a virtual monitor, as on a remote
// desktop: its seat's keys and pointer are virtual input devices of its own
// and its screenshots its own (through tests/app/desktop_probe.py), so the
// events come into the compositor as a keyboard's and a mouse's do on a
// real machine. (Nested in an X display, GNOME Shell 48 lost the release of
// Shift and Alt that xdotool sent, so typed text came out shifted.)
// KWin runs nested in a window that fills an Xvfb of its own, like weston
// in WestonSession: keys and clicks xdotool sends to that X display reach
// its seat, and a screenshot of the X display is its output.
//
// Each has an XSession without a window manager for its session bus,
// accessibility bus and runtime folder, and its own home, configuration and
// data folders there, so nothing of the user's settings is read or changed.
// GNOME Shell also needs a system bus (a private dbus-daemon), starts its
// own Xwayland, and is started with its notices off and with an extension
// of the test's own that lets it answer its Eval method, then taken out of
// the overview it starts in. KWin runs from a copy of its binary: the
// installed one carries a file capability that this kind of machine
// refuses to run.
//
// What the compositor knows of its windows (title, frame, minimised,
// active) and the window commands of its title bars and task switcher are
// reached over the session bus through tests/app/desktop_probe.py.
#pragma once

#include "Seat.h"
#include "XSession.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>

class UserDesktop : public Seat
{
public:
    enum class Kind { GnomeShell, KWin };

    explicit UserDesktop(Kind kind) : m_kind(kind) {}
    ~UserDesktop() override;   // stops the compositor and its buses, then the X session
    UserDesktop(const UserDesktop&) = delete;
    UserDesktop& operator=(const UserDesktop&) = delete;

    // The desktop's name, as XDG_CURRENT_DESKTOP gives it.
    QString Name() const;

    // The programs the desktop needs; the first one missing, or empty.
    static QString MissingProgram(Kind kind);

    // Starts the session, the buses and the compositor, and waits until it
    // answers on the bus with its desktop shown (GNOME Shell out of its
    // overview); false with a reason.
    bool Start(QString* pError, QSize screen = QSize(1024, 768));

    // The environment of a program started on this desktop, as the desktop
    // gives it to programs: WAYLAND_DISPLAY, XDG_CURRENT_DESKTOP and
    // XDG_SESSION_TYPE=wayland, the session's Xwayland as DISPLAY where the
    // desktop has one (GNOME Shell), the accessibility bus; no platform
    // named for Qt, so the program chooses its own.
    QProcessEnvironment Environment() const { return m_clientEnv; }

    // The X session the desktop's buses belong to (KWin is shown on its
    // display; GNOME Shell is not).
    const XSession& X() const { return m_x; }

    // The seat: GNOME Shell's own, KWin's through the X display.
    void Key(const QString& keys) const override;
    void KeyDown(const QString& key) const override;
    void KeyUp(const QString& key) const override;
    void Type(const QString& text) const override;
    void MovePointer(QPoint screenPos) const override;
    void Click(QPoint screenPos, int button = 1) const override;
    QImage Screenshot(const QString& path) const override;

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
    // An input command of GNOME Shell's seat; a test fails where it cannot
    // be done.
    void GnomeInput(const QStringList& args) const;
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
