// XSession: a desktop session of the test's own, and the hands and eyes of a
// person in front of it. It starts Xvfb on a free display number (the server
// picks it and reports it through -displayfd), a session bus as a desktop
// login has one (without it Qt's bus library tries to launch one and leaks
// on that failure), the openbox window manager, so windows get title bars,
// focus and a close command as on a desktop, and on request the
// accessibility bus (AT-SPI); it needs no display of the machine it runs on.
// It finds windows by caption or owner process, presses keys, types, clicks
// and takes screenshots with xdotool, xwininfo, xprop and ImageMagick's
// import: it is the seat of a desktop shown on its display.
#pragma once

#include "Seat.h"

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <vector>

using XWindow = unsigned long;

class XSession : public Seat
{
public:
    XSession();
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // The programs a session needs; the first one missing, or empty.
    static QString MissingProgram();

    // Starts the server and the window manager; false with a reason. A
    // session whose window manager does not come up is started anew, up to
    // three times: on a loaded machine openbox has once failed to take over.
    // Without bWindowManager the server's only window is left to whoever
    // takes the screen (a compositor that shows itself in a window).
    bool Start(QString* pError, QSize screen = QSize(1024, 768), bool bWindowManager = true);

    // Starts the session's accessibility bus (AT-SPI), as a desktop login
    // does; programs started afterwards are read by assistive technology
    // through it. False with a reason.
    bool StartAccessibilityBus(QString* pError);
    // The accessibility bus launcher, or empty when it is not installed.
    static QString AccessibilityBusLauncher();

    // The environment for programs shown on this display: DISPLAY set, and
    // nothing that would send Qt to another platform or display.
    QProcessEnvironment Environment() const { return m_env; }

    // Visible windows whose caption is exactly caption.
    std::vector<XWindow> FindWindows(const QString& caption) const;
    // Visible top-level windows of the process pid.
    std::vector<XWindow> WindowsOf(qint64 pid) const;
    // A window's caption.
    QString WindowName(XWindow window) const;
    // The first visible window with that caption, waiting up to timeoutMs; 0 if none came.
    XWindow WaitForWindow(const QString& caption, int timeoutMs = 30000) const;
    // Waits until the window is the active (focused) one.
    bool WaitForActive(XWindow window, int timeoutMs = 30000) const;
    XWindow ActiveWindow() const;

    // The window's client area on the screen, and with the frame the window
    // manager draws around it (title bar, borders).
    QRect ClientGeometry(XWindow window) const;
    QRect FrameGeometry(XWindow window) const;

    // The seat, through xdotool: keys go to the active window, and the
    // pointer has moved once the server has it there.
    void Key(const QString& keys) const override;
    void KeyDown(const QString& key) const override;
    void KeyUp(const QString& key) const override;
    void Type(const QString& text) const override;
    void MovePointer(QPoint screenPos) const override;
    void Click(QPoint screenPos, int button = 1) const override;
    // Asks the window manager to give the window's client area this size
    // (as dragging its border does; the window's own limits apply).
    void ResizeWindow(XWindow window, QSize size) const;
    // The steps of a drag by hand: the button pressed there, the pointer
    // moved, the button let go where the pointer is.
    void Press(QPoint screenPos, int button = 1) const;
    void MoveTo(QPoint screenPos) const;
    void Release(int button = 1) const;
    // Asks the window manager to move a window to pos on the screen.
    void MoveWindow(XWindow window, QPoint pos) const;
    QPoint PointerPosition() const;

    // A display number no X server listens on (neither its socket file nor
    // its abstract socket is there), for naming a display that is dead.
    static int UnusedDisplayNumber();

    QImage Screenshot(const QString& path) const override;

private:
    bool StartOnce(QString* pError, QSize screen, bool bWindowManager);
    bool WindowManagerTakesWindows() const;
    void Stop();
    QString Run(const QString& program, const QStringList& args, int* pExitCode = nullptr) const;
    // An input action of xdotool's; a test fails where it cannot be done.
    void Act(const QStringList& xdotoolArgs) const;

    QProcess m_server;
    QProcess m_bus;
    QProcess m_windowManager;
    QProcess m_accessibilityBus;
    QString m_runtimeDir;
    QProcessEnvironment m_env;
};
