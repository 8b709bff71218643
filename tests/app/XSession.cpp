/*
 * Gives a test its own X display and drives it through command-line programs. Start brings up
 * Xvfb, then a D-Bus session bus and, if asked, openbox; m_env gains the display number and the
 * bus address on the way. Every later query and input call runs a program with m_env, so it needs
 * a successful Start first, as does StartAccessibilityBus. Queries parse what the programs print
 * and read a failure as "nothing there", which lets them be polled. Input takes effect in other
 * processes, so callers wait for its result.
 */
#include "XSession.h"

#include "RunProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

// xdotool matches captions as POSIX extended regular expressions.
QString ExactPattern(const QString& caption)
{
    // Anchored at both ends, as a search pattern also matches inside a longer caption. "Save (1)?"
    // becomes "^Save \(1\)\?$".
    QString pattern = QStringLiteral("^");
    for (QChar c : caption) {
        if (QStringLiteral("\\^$.|?*+()[]{}").contains(c))
            pattern += QLatin1Char('\\');
        pattern += c;
    }
    return pattern + QLatin1Char('$');
}

// Takes one decimal window id per line and drops lines that are no number: "12\nfoo\n34" gives 12
// and 34. Empty output gives an empty list, so a failed search looks like one without a match.
std::vector<XWindow> ParseWindowList(const QString& text)
{
    std::vector<XWindow> windows;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const XWindow w = line.trimmed().toULong(&ok);
        if (ok)
            windows.push_back(w);
    }
    return windows;
}

} // namespace

XSession::XSession() = default;

XSession::~XSession()
{
    // Without this, the QProcess members would kill what still runs as they are destroyed, and the
    // runtime folder would stay on disk.
    Stop();
}

// Also clears up a session that came up only in part: processes that do not run are skipped, and a
// second call finds nothing to do.
void XSession::Stop()
{
    // Clients go before what they connect to: the window manager and the accessibility bus first,
    // the X server last.
    for (QProcess* p : { &m_windowManager, &m_accessibilityBus, &m_bus, &m_server }) {
        if (p->state() == QProcess::NotRunning)
            continue;
        p->terminate();
        if (!p->waitForFinished(5000)) {
            p->kill();
            // Waits for the killed process to be gone, because a QProcess can be started again
            // only once it no longer runs, and Start may try again.
            p->waitForFinished(5000);
        }
    }
    // Removed only after the processes, which keep logs and sockets in it. Clearing the name keeps
    // a later Stop from removing the folder twice.
    if (!m_runtimeDir.isEmpty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_runtimeDir.toStdString(), ignored);
        m_runtimeDir.clear();
    }
}

// The accessibility bus launcher is not in this list, since only sessions that call
// StartAccessibilityBus need it.
QString XSession::MissingProgram()
{
    for (const char* program : { "Xvfb", "dbus-daemon", "openbox", "xdotool", "xwininfo", "xprop", "xmessage", "import" })
        if (!HaveProgram(QString::fromLatin1(program)))
            return QString::fromLatin1(program);
    return {};
}

bool XSession::Start(QString* pError, QSize screen, bool bWindowManager)
{
    // Stop follows each failed attempt, the last one too, so the next begins with idle processes
    // and a new folder, and a failed Start leaves nothing running. pError holds the reason of the
    // latest failure, even if a later attempt succeeds.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (StartOnce(pError, screen, bWindowManager))
            return true;
        Stop();
    }
    return false;
}

// The launcher is looked up by its full path, as /usr/libexec is not normally on PATH. Empty if it
// is absent or not executable.
QString XSession::AccessibilityBusLauncher()
{
    const QString launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
    return QFileInfo(launcher).isExecutable() ? launcher : QString();
}

bool XSession::StartAccessibilityBus(QString* pError)
{
    const QString launcher = AccessibilityBusLauncher();
    if (launcher.isEmpty()) {
        *pError = QStringLiteral("at-spi-bus-launcher is not installed");
        return false;
    }
    // By now m_env names both the display, where the launcher announces its address, and the
    // session bus, where clients ask for it.
    m_accessibilityBus.setProcessEnvironment(m_env);
    m_accessibilityBus.setStandardInputFile(QProcess::nullDevice());
    m_accessibilityBus.setStandardOutputFile(QProcess::nullDevice());
    m_accessibilityBus.setStandardErrorFile(m_runtimeDir + QStringLiteral("/at-spi.log"));
    m_accessibilityBus.start(launcher, { QStringLiteral("--launch-immediately") });
    // The bus is up once the launcher announces its address on the root window.
    const bool up = WaitUntil(
        [this] { return Run(QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("AT_SPI_BUS") })
                     .contains(QStringLiteral("unix:")); },
        30000);
    if (!up) {
        // Standard error went to a file, so it can be read here whether the launcher ended or
        // still runs. On failure the launcher is left for Stop.
        QFile log(m_runtimeDir + QStringLiteral("/at-spi.log"));
        log.open(QIODevice::ReadOnly);
        *pError = QStringLiteral("the accessibility bus did not come up: ") + QString::fromLocal8Bit(log.readAll());
    }
    return up;
}

// One attempt at the whole session. A false return leaves whatever was already started running;
// Start calls Stop for that.
bool XSession::StartOnce(QString* pError, QSize screen, bool bWindowManager)
{
    // mkdtemp writes the final name over the X's, so it needs a buffer of its own. The folder is
    // open to its owner only, as a runtime folder has to be.
    std::string runtime = testing::TempDir() + "kavro-xdg-XXXXXX";
    if (!mkdtemp(runtime.data())) {
        *pError = QStringLiteral("cannot create a runtime directory");
        return false;
    }
    m_runtimeDir = QString::fromStdString(runtime);

    // The server writes its display number to file descriptor 1 once it
    // listens, having skipped the numbers in use. It never resets: by
    // default it starts afresh whenever its last client leaves, which drops
    // what a client left on the root window (the accessibility bus's
    // address) in a session without a window manager. A key held by a
    // test is one press: the server repeats no key.
    m_server.setStandardInputFile(QProcess::nullDevice());
    // A 1024 by 768 screen is passed as "1024x768x24", 24 being the colour depth.
    m_server.start(QStringLiteral("Xvfb"), { QStringLiteral("-displayfd"), QStringLiteral("1"),
                                             QStringLiteral("-screen"), QStringLiteral("0"),
                                             QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                                             QStringLiteral("-nolisten"),
                                             QStringLiteral("tcp"), QStringLiteral("-noreset"), QStringLiteral("-r") });
    QByteArray number;
    QElapsedTimer timer;
    timer.start();
    // Output may arrive in pieces, say "10" and then "3\n", so only the newline shows that the
    // number is whole. The loop also ends after 30 seconds or once the server has ended.
    while (!number.contains('\n') && timer.elapsed() < 30000 && m_server.state() != QProcess::NotRunning) {
        m_server.waitForReadyRead(500);
        number += m_server.readAllStandardOutput();
    }
    if (!number.contains('\n')) {
        *pError = QStringLiteral("Xvfb reported no display number: ") + QString::fromLocal8Bit(m_server.readAllStandardError());
        return false;
    }

    // Built anew in each attempt, so nothing from a failed one remains. The names removed could
    // lead programs to the desktop the test was started from, or Qt to another platform than X.
    m_env = QProcessEnvironment::systemEnvironment();
    for (const char* name : { "QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XAUTHORITY", "DESKTOP_STARTUP_ID" })
        m_env.remove(QString::fromLatin1(name));
    m_env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(number.trimmed()));
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir);
    // A desktop session's locale, as a desktop gives it: Qt 6.8 says on
    // standard error when the locale is not UTF-8 (no LANG in the
    // environment of a fresh root's shell), and tests read that stream.
    if (!m_env.contains(QStringLiteral("LC_ALL")) && !m_env.contains(QStringLiteral("LC_CTYPE"))
        && !m_env.contains(QStringLiteral("LANG")))
        m_env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));

    m_bus.setProcessEnvironment(m_env);
    m_bus.setStandardInputFile(QProcess::nullDevice());
    // With --nofork the daemon stays the process that m_bus started, so Stop can end it. It starts
    // with DISPLAY set, which the services it launches inherit.
    m_bus.start(QStringLiteral("dbus-daemon"),
                { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
    QByteArray address;
    timer.restart();
    while (!address.contains('\n') && timer.elapsed() < 30000 && m_bus.state() != QProcess::NotRunning) {
        m_bus.waitForReadyRead(500);
        address += m_bus.readAllStandardOutput();
    }
    if (!address.contains('\n')) {
        *pError = QStringLiteral("dbus-daemon reported no address: ") + QString::fromLocal8Bit(m_bus.readAllStandardError());
        return false;
    }
    m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address.trimmed()));
    // In a session without a window manager nothing sets the active window or frame sizes, so
    // ActiveWindow and FrameGeometry have none to report.
    if (!bWindowManager)
        return true;

    m_windowManager.setProcessEnvironment(m_env);
    m_windowManager.setStandardInputFile(QProcess::nullDevice());
    m_windowManager.setStandardOutputFile(QProcess::nullDevice());
    m_windowManager.setStandardErrorFile(m_runtimeDir + QStringLiteral("/openbox.log"));
    m_windowManager.start(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
    // This shows only that the process was launched. Two checks follow: that openbox has announced
    // itself, and that it really takes a window.
    if (!m_windowManager.waitForStarted(10000)) {
        *pError = QStringLiteral("openbox did not start");
        return false;
    }
    // The window manager is up once it announces itself on the root window.
    const bool managed = WaitUntil(
        [this] { return Run(QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK") })
                     .contains(QStringLiteral("window id")); },
        30000);
    if (!managed) {
        QFile log(m_runtimeDir + QStringLiteral("/openbox.log"));
        log.open(QIODevice::ReadOnly);
        *pError = QStringLiteral("openbox did not take over display %1 (%2): %3")
                      .arg(m_env.value(QStringLiteral("DISPLAY")),
                           m_windowManager.state() == QProcess::NotRunning ? QStringLiteral("it ended")
                                                                           : QStringLiteral("it runs"),
                           QString::fromLocal8Bit(log.readAll()));
        return false;
    }
    if (!WindowManagerTakesWindows()) {
        *pError = QStringLiteral("openbox took no window on display %1").arg(m_env.value(QStringLiteral("DISPLAY")));
        return false;
    }
    return true;
}

bool XSession::WindowManagerTakesWindows() const
{
    // Openbox announces itself before its start-up is over, and a window
    // mapped in between is never managed: it stays unmapped for good. So a
    // probe window is shown (again, while one stays unmapped) until openbox
    // takes it, and then closed.
    const QString probeName = QStringLiteral("kavro-wm-probe");
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
        QProcess probe;
        probe.setProcessEnvironment(m_env);
        probe.setStandardInputFile(QProcess::nullDevice());
        probe.setStandardOutputFile(QProcess::nullDevice());
        probe.setStandardErrorFile(QProcess::nullDevice());
        probe.start(QStringLiteral("xmessage"), { QStringLiteral("-title"), probeName, probeName });
        // FindWindows sees mapped windows only, so a match means openbox took the probe. After 3
        // seconds without one, the next round shows a new probe.
        const bool taken = WaitUntil([&] { return !FindWindows(probeName).empty(); }, 3000);
        probe.kill();
        probe.waitForFinished(5000);
        // Waits until the probe is off the screen, so that it is not there when the test begins.
        if (taken)
            return WaitUntil([&] { return FindWindows(probeName).empty(); }, 10000);
    }
    return false;
}

// Returns standard output whatever the exit code; a caller that must tell failure from empty
// output passes pExitCode.
QString XSession::Run(const QString& program, const QStringList& args, int* pExitCode) const
{
    const ProgramResult r = RunProgram(program, args, m_env, 30000);
    if (pExitCode)
        *pExitCode = r.exitCode;
    return QString::fromUtf8(r.out);
}

std::vector<XWindow> XSession::FindWindows(const QString& caption) const
{
    return ParseWindowList(Run(QStringLiteral("xdotool"), { QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                            QStringLiteral("--name"), ExactPattern(caption) }));
}

// Relies on the process id that a window declares about itself; a window without one is not found.
std::vector<XWindow> XSession::WindowsOf(qint64 pid) const
{
    return ParseWindowList(Run(QStringLiteral("xdotool"), { QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                            QStringLiteral("--pid"), QString::number(pid) }));
}

QString XSession::WindowName(XWindow window) const
{
    return Run(QStringLiteral("xdotool"), { QStringLiteral("getwindowname"), QString::number(window) }).trimmed();
}

// The first match if several windows share the caption, 0 if none shows up in time.
XWindow XSession::WaitForWindow(const QString& caption, int timeoutMs) const
{
    XWindow found = 0;
    WaitUntil(
        [&] {
            const std::vector<XWindow> windows = FindWindows(caption);
            found = windows.empty() ? 0 : windows.front();
            return found != 0;
        },
        timeoutMs);
    return found;
}

XWindow XSession::ActiveWindow() const
{
    const std::vector<XWindow> w = ParseWindowList(Run(QStringLiteral("xdotool"), { QStringLiteral("getactivewindow") }));
    return w.empty() ? 0 : w.front();
}

bool XSession::WaitForActive(XWindow window, int timeoutMs) const
{
    return WaitUntil([&] { return ActiveWindow() == window; }, timeoutMs);
}

QRect XSession::ClientGeometry(XWindow window) const
{
    const QString info = Run(QStringLiteral("xwininfo"), { QStringLiteral("-id"), QString::number(window) });
    auto field = [&](const char* name) {
        // The whole label is needed, since xwininfo prints a "Relative upper-left X" too. The sign
        // allows for windows partly off the screen. A missing field counts as 0, so a window that
        // is gone gives an empty rectangle.
        const QRegularExpression re(QString::fromLatin1(name) + QStringLiteral(":\\s*(-?\\d+)"));
        const QRegularExpressionMatch m = re.match(info);
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    };
    return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
}

QRect XSession::FrameGeometry(XWindow window) const
{
    const QRect client = ClientGeometry(window);
    // left, right, top, bottom
    const QString extents = Run(QStringLiteral("xprop"), { QStringLiteral("-id"), QString::number(window),
                                                           QStringLiteral("_NET_FRAME_EXTENTS") });
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)")).match(extents);
    if (!m.hasMatch())
        return client;
    // The property's order is left, right, top, bottom, but adjusted() takes left, top, right,
    // bottom, hence groups 1, 3, 2, 4. A 300 x 200 client at 100,100 with extents 1, 1, 20, 5
    // gives 302 x 225 at 99,80.
    return client.adjusted(-m.captured(1).toInt(), -m.captured(3).toInt(), m.captured(2).toInt(), m.captured(4).toInt());
}

// A failing xdotool is recorded as a test failure, but the test goes on. Calls that use Run
// instead report nothing.
void XSession::Act(const QStringList& xdotoolArgs) const
{
    const ProgramResult r = RunProgram(QStringLiteral("xdotool"), xdotoolArgs, m_env, 30000);
    EXPECT_TRUE(r.Succeeded()) << "xdotool " << xdotoolArgs.join(QLatin1Char(' ')).toStdString() << ": " << r.err.constData();
}

void XSession::Key(const QString& keys) const
{
    // --clearmodifiers lifts modifiers for the time of the key press, so one held with KeyDown
    // does not combine with it.
    Act({ QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys });
}

void XSession::KeyDown(const QString& key) const
{
    // The server keeps the key down after xdotool has ended, until KeyUp.
    Act({ QStringLiteral("keydown"), key });
}

void XSession::KeyUp(const QString& key) const
{
    Act({ QStringLiteral("keyup"), key });
}

void XSession::Type(const QString& text) const
{
    Act({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("25"), text });
}

QPoint XSession::PointerPosition() const
{
    // "x:12 y:34 screen:0 window:56"
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("x:(-?\\d+) y:(-?\\d+)"))
                                          .match(Run(QStringLiteral("xdotool"), { QStringLiteral("getmouselocation") }));
    // -1,-1 lies off the screen, so a failed query is not taken for arrival at a point on it.
    return m.hasMatch() ? QPoint(m.captured(1).toInt(), m.captured(2).toInt()) : QPoint(-1, -1);
}

void XSession::MovePointer(QPoint screenPos) const
{
    // No --sync: it waits for a motion event that never comes when the
    // pointer is already there (a second click on the same button). The
    // server has moved it once it tells the new place; a click sent after
    // that (by another client) lands there.
    Act({ QStringLiteral("mousemove"), QString::number(screenPos.x()), QString::number(screenPos.y()) });
    // The server keeps the pointer on the screen, so a target outside it is never reached and
    // fails after the whole wait.
    EXPECT_TRUE(WaitUntil([&] { return PointerPosition() == screenPos; }, 30000))
        << "waited for the pointer to be at " << screenPos.x() << "," << screenPos.y();
}

void XSession::Click(QPoint screenPos, int button) const
{
    MovePointer(screenPos);
    Act({ QStringLiteral("click"), QString::number(button) });
}

int XSession::UnusedDisplayNumber()
{
    QFile sockets(QStringLiteral("/proc/net/unix"));
    const QString listening = sockets.open(QIODevice::ReadOnly) ? QString::fromLatin1(sockets.readAll()) : QString();
    for (int number = 7000;; ++number) {
        const QString path = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
        // A server may listen on a socket file or on an abstract socket, which /proc/net/unix
        // lists with a leading "@". The newline ends the name, so a socket X70001 does not rule
        // out 7000. The number is not reserved for the caller.
        if (!QFileInfo::exists(path) && !listening.contains(QLatin1Char('@') + path + QLatin1Char('\n')))
            return number;
    }
}

// Only a request: the window manager may apply it later, or hold the window to its smallest size,
// so callers poll ClientGeometry.
void XSession::ResizeWindow(XWindow window, QSize size) const
{
    Run(QStringLiteral("xdotool"), { QStringLiteral("windowsize"), QString::number(window),
                                     QString::number(size.width()), QString::number(size.height()) });
}

// The button stays down until Release, so MoveTo calls in between drag. Unlike MovePointer, MoveTo
// does not wait for the pointer to arrive.
void XSession::Press(QPoint screenPos, int button) const
{
    MoveTo(screenPos);
    Run(QStringLiteral("xdotool"), { QStringLiteral("mousedown"), QString::number(button) });
}

void XSession::MoveTo(QPoint screenPos) const
{
    Run(QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QString::number(screenPos.x()), QString::number(screenPos.y()) });
}

void XSession::Release(int button) const
{
    Run(QStringLiteral("xdotool"), { QStringLiteral("mouseup"), QString::number(button) });
}

void XSession::MoveWindow(XWindow window, QPoint pos) const
{
    Run(QStringLiteral("xdotool"), { QStringLiteral("windowmove"), QString::number(window), QString::number(pos.x()),
                                     QString::number(pos.y()) });
}

QImage XSession::Screenshot(const QString& path) const
{
    Run(QStringLiteral("import"), { QStringLiteral("-window"), QStringLiteral("root"), path });
    // Null if no picture can be loaded from the path, so a caller that polls checks isNull()
    // first.
    return QImage(path);
}
