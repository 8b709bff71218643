/*
 * Runs GNOME Shell or KWin as a private compositor for a test and turns the test's keys, clicks
 * and window commands into events inside it. Start brings up the X session and its buses, builds
 * m_env for the compositor, starts it, waits until it answers, and only then derives m_clientEnv
 * for the programs under test. Input goes to KWin through the X display it is shown on, and to
 * GNOME Shell through the Python probe, which RunProgram starts anew for each command. Window
 * queries take the probe's way on both desktops. Before Start has returned true, neither the seat
 * nor the client environment is ready for use.
 */
#include "UserDesktop.h"

#include "RunProgram.h"
#include "UnixSocket.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");   // python3-gi is the system Python's
// The path is fixed at build time, so the source tree must still be in place when the tests run.
const QString kProbe = QStringLiteral(KAVRO_SOURCE_DIR "/tests/app/desktop_probe.py");
// A bare name: Wayland resolves it within XDG_RUNTIME_DIR. The compositor's option and the
// clients' WAYLAND_DISPLAY must both carry it.
const QString kSocketName = QStringLiteral("kavro-wayland");
// GNOME Shell wants an extension's folder to be named as its uuid, so this one constant serves the
// folder, the metadata and the enabled-extensions setting.
const QString kExtension = QStringLiteral("kavro-tests@kavro");
// The limit of one wait, not of the whole start: StartGnomeShell has four such waits in a row.
constexpr int kStartMs = 60000;

// A system bus that lets every local client own and call anything: GNOME
// Shell only looks for its services there (and goes on without them).
const char* const kSystemBusConfig
    = "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
      "<busconfig>\n"
      "  <type>system</type>\n"
      "  <listen>unix:path=%1</listen>\n"
      "  <auth>EXTERNAL</auth>\n"
      "  <policy context=\"default\">\n"
      "    <allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>\n"
      "  </policy>\n"
      "</busconfig>\n";

// GNOME Shell answers Eval only in its unsafe mode, which its looking glass
// turns on, and so does this extension. GNOME Shell 45 made extensions
// modules.
const char* const kExtensionScript43 = "function init() {\n"
                                       "    return { enable() { global.context.unsafe_mode = true; }, disable() {} };\n"
                                       "}\n";
const char* const kExtensionScript45 = "export default class { enable() { global.context.unsafe_mode = true; } disable() {} }\n";

// Sets *pError only on failure, so callers can chain calls with || and keep the first reason.
bool WriteFile(const QString& path, const QByteArray& content, QString* pError)
{
    // Drops the last path component: /a/b/extension.js gives /a/b. The result needs no check, as
    // the open below fails when the folder is not there.
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    // QFile buffers, so a full disk may show only at the flush; without it a short file could pass
    // as written.
    if (file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.flush())
        return true;
    *pError = path + QStringLiteral(": ") + file.errorString();
    return false;
}

// A file that cannot be opened reads as empty, so Log can be called before a compositor has
// written anything.
QString ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

// The first line a process writes to standard output (a bus's address).
QString FirstLine(QProcess& process, int timeoutMs)
{
    // Gathers the pieces over several reads, as a line may arrive in parts.
    QByteArray out;
    XSession::WaitUntil(
        [&] {
            // There is no event loop here: this wait is what takes in the process's output and
            // notices its end.
            process.waitForReadyRead(50);
            // Read before the state is looked at, so the line of a process that wrote it and ended
            // at once still counts.
            out += process.readAllStandardOutput();
            return out.contains('\n') || process.state() == QProcess::NotRunning;
        },
        timeoutMs);
    // A line without its newline is dropped: half an address would look like a whole one.
    return out.contains('\n') ? QString::fromUtf8(out.left(out.indexOf('\n'))) : QString();
}

} // namespace

UserDesktop::~UserDesktop()
{
    // Done before the members go. They are destroyed in reverse order, so m_x, declared ahead of
    // both processes, ends last.
    Stop();
}

void UserDesktop::Stop()
{
    // The compositor goes first, while the system bus it is connected to still runs. With KWin
    // that bus was never started and is passed over.
    for (QProcess* p : { &m_compositor, &m_systemBus }) {
        if (p->state() == QProcess::NotRunning)
            continue;
        p->terminate();
        // The compositor gets 10 seconds to end by itself, then is killed. The wait after the kill
        // collects the process, so that its QProcess is not destroyed while it runs.
        if (!p->waitForFinished(10000)) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
}

QString UserDesktop::Name() const
{
    return m_kind == Kind::GnomeShell ? QStringLiteral("GNOME") : QStringLiteral("KDE");
}

QString UserDesktop::MissingProgram(Kind kind)
{
    QString missing = XSession::MissingProgram();
    const QString compositor = kind == Kind::GnomeShell ? QStringLiteral("gnome-shell") : QStringLiteral("kwin_wayland");
    for (const QString& program : { compositor, QStringLiteral("gsettings") })
        if (missing.isEmpty() && !HaveProgram(program))
            missing = program;
    // Asked of XSession and not by HaveProgram, since distributions install this launcher outside
    // the PATH.
    if (missing.isEmpty() && XSession::AccessibilityBusLauncher().isEmpty())
        missing = QStringLiteral("at-spi-bus-launcher");
    return missing;
}

QString UserDesktop::Log() const
{
    return ReadAll(m_log);
}

// Runs the probe with the compositor's environment, which leads it to the session's own bus.
// *pAnswer is left as it was when the result is false.
bool UserDesktop::Probe(const QStringList& args, QJsonValue* pAnswer) const
{
    const ProgramResult r = RunProgram(kPython, QStringList{ kProbe } + args, m_env);
    if (!r.Succeeded())
        return false;
    QJsonParseError error;
    // The brackets let a bare value through, as fromJson takes only an array or an object at the
    // top: true becomes [true], and its element 0 is the answer. Empty output becomes [], whose
    // element 0 is undefined and reads as false or as an empty array.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + r.out.trimmed() + "]", &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    *pAnswer = doc.array().at(0);
    return true;
}

QJsonArray UserDesktop::ProbeWindows(const QStringList& args) const
{
    QJsonValue answer;
    const QString desktop = m_kind == Kind::GnomeShell ? QStringLiteral("gnome") : QStringLiteral("kwin");
    return Probe(QStringList{ desktop } + args, &answer) ? answer.toArray() : QJsonArray();
}

QJsonArray UserDesktop::Windows() const
{
    return ProbeWindows({ QStringLiteral("windows") });
}

QJsonArray UserDesktop::Minimize(const QString& title) const
{
    return ProbeWindows({ QStringLiteral("minimize"), title });
}

QJsonArray UserDesktop::Activate(const QString& title) const
{
    return ProbeWindows({ QStringLiteral("activate"), title });
}

void UserDesktop::GnomeInput(const QStringList& args) const
{
    const ProgramResult r = RunProgram(kPython, QStringList{ kProbe, QStringLiteral("gnome") } + args, m_env);
    // A non-fatal failure: the test goes on, but is marked failed. Start sends input too, so it
    // can return true in a test that has already failed here.
    EXPECT_TRUE(r.Succeeded()) << "desktop_probe.py gnome " << args.join(QLatin1Char(' ')).toStdString() << ": "
                               << r.err.constData();
}

void UserDesktop::Key(const QString& keys) const
{
    // Returning a void call ends KWin's branch, so what follows is GNOME Shell's alone. The seat
    // methods down to Click have the same shape.
    if (m_kind == Kind::KWin)
        return m_x.Key(keys);
    GnomeInput({ QStringLiteral("key"), keys });
}

// The key stays down after the return, until KeyUp is called with the same name.
void UserDesktop::KeyDown(const QString& key) const
{
    if (m_kind == Kind::KWin)
        return m_x.KeyDown(key);
    GnomeInput({ QStringLiteral("keydown"), key });
}

void UserDesktop::KeyUp(const QString& key) const
{
    if (m_kind == Kind::KWin)
        return m_x.KeyUp(key);
    GnomeInput({ QStringLiteral("keyup"), key });
}

void UserDesktop::Type(const QString& text) const
{
    if (m_kind == Kind::KWin)
        return m_x.Type(text);
    GnomeInput({ QStringLiteral("type"), text });
}

void UserDesktop::MovePointer(QPoint screenPos) const
{
    // Both ways count from the top left of a screen of the size given to Start, so a test's
    // positions hold on either desktop.
    if (m_kind == Kind::KWin)
        return m_x.MovePointer(screenPos);
    GnomeInput({ QStringLiteral("move"), QString::number(screenPos.x()), QString::number(screenPos.y()) });
}

void UserDesktop::Click(QPoint screenPos, int button) const
{
    if (m_kind == Kind::KWin)
        return m_x.Click(screenPos, button);
    GnomeInput({ QStringLiteral("click"), QString::number(screenPos.x()), QString::number(screenPos.y()),
                 QString::number(button) });
}

QImage UserDesktop::Screenshot(const QString& path) const
{
    if (m_kind == Kind::KWin)
        return m_x.Screenshot(path);
    // Tests reuse file names within a run. Without this, a failed command would return the
    // previous picture as if it were the new one; now it gives a null image.
    QFile::remove(path);
    GnomeInput({ QStringLiteral("screenshot"), path });
    return QImage(path);
}

bool UserDesktop::Start(QString* pError, QSize screen)
{
    // m_env below is a copy of the session's environment, so both must be up before it is taken.
    if (!m_x.Start(pError, screen, false) || !m_x.StartAccessibilityBus(pError))
        return false;
    // A home and folders of the session's own: the desktop's settings and
    // caches (GSettings in a key file there) stay out of the user's.
    m_env = m_x.Environment();
    const QString runtimeDir = m_env.value(QStringLiteral("XDG_RUNTIME_DIR"));
    const QString home = runtimeDir + QStringLiteral("/home");
    m_env.insert(QStringLiteral("HOME"), home);
    m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    m_env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    m_env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    m_env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    // The gsettings calls in StartGnomeShell and the shell itself must share this backend and
    // XDG_CONFIG_HOME, or the shell would not see what was set.
    m_env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
    m_env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), Name());
    m_env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    // Named before the start, as the compositor's output is sent there and the failure text below
    // reads it back.
    m_log = runtimeDir + (m_kind == Kind::GnomeShell ? QStringLiteral("/gnome-shell.log") : QStringLiteral("/kwin.log"));

    const bool started = m_kind == Kind::GnomeShell ? StartGnomeShell(pError, screen) : StartKWin(pError, screen);
    if (!started) {
        *pError += QStringLiteral(" (%1; its log: %2)")
                       .arg(m_compositor.state() == QProcess::NotRunning ? QStringLiteral("it ended") : QStringLiteral("it runs"),
                            Log());
        return false;
    }
    // Out of the way of windows' frames and of GNOME's hot corner.
    MovePointer(QPoint(screen.width() - 1, screen.height() - 1));

    // Copied only now, because StartGnomeShell adds the system bus's address to m_env.
    m_clientEnv = m_env;
    m_clientEnv.remove(QStringLiteral("DISPLAY"));   // the X session's: KWin shows itself there
    m_clientEnv.insert(QStringLiteral("WAYLAND_DISPLAY"), kSocketName);
    // Qt otherwise offers its accessibility tree only when assistive technology is announced, and
    // the tests read the program's windows from that tree.
    m_clientEnv.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    if (m_kind == Kind::GnomeShell) {
        QJsonValue environment;
        // The shell picks its Xwayland's display number itself, so it has to be asked.
        if (!Probe({ QStringLiteral("gnome"), QStringLiteral("environment") }, &environment)
            || environment[QStringLiteral("DISPLAY")].toString().isEmpty()) {
            *pError = QStringLiteral("GNOME Shell named no Xwayland display");
            return false;
        }
        // The two belong together: an authority file of another display would not open this one.
        for (const QString& name : { QStringLiteral("DISPLAY"), QStringLiteral("XAUTHORITY") })
            m_clientEnv.insert(name, environment[name].toString());
    }
    return true;
}

bool UserDesktop::StartGnomeShell(QString* pError, QSize screen)
{
    const QString runtimeDir = m_env.value(QStringLiteral("XDG_RUNTIME_DIR"));
    const QString systemBusConfig = runtimeDir + QStringLiteral("/system-bus.conf");
    if (!WriteFile(systemBusConfig, QString::fromLatin1(kSystemBusConfig).arg(runtimeDir + QStringLiteral("/system_bus_socket")).toUtf8(),
                   pError))
        return false;
    // Only standard error goes to a file. Standard output must stay a pipe, for FirstLine to read
    // the address from.
    m_systemBus.setStandardErrorFile(runtimeDir + QStringLiteral("/system-bus.log"));
    m_systemBus.setProcessEnvironment(m_env);
    m_systemBus.setStandardInputFile(QProcess::nullDevice());
    // With --nofork the daemon remains the child that Stop can end. It prints its address to
    // descriptor 1 once it listens, so reading that line is also the wait for the bus.
    m_systemBus.start(QStringLiteral("dbus-daemon"), { QStringLiteral("--config-file=") + systemBusConfig,
                                                        QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
    const QString systemBus = FirstLine(m_systemBus, kStartMs);
    if (systemBus.isEmpty()) {
        *pError = QStringLiteral("the system bus reported no address");
        return false;
    }
    m_env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus);

    // The extension, for the shell's version, and the settings: no notices
    // at the top of the screen (they would cover the windows).
    const ProgramResult version = RunProgram(QStringLiteral("gnome-shell"), { QStringLiteral("--version") }, m_env);
    // The first number in the output: "GNOME Shell 48.2" gives 48. Without any number it is 0,
    // which picks the older script.
    const int major = QRegularExpression(QStringLiteral("(\\d+)")).match(QString::fromUtf8(version.out)).captured(1).toInt();
    const QString extensionDir
        = m_env.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/gnome-shell/extensions/") + kExtension;
    // The shell loads an extension only when shell-version names its own version, so the major
    // number found above is filled in: 48 gives ["48"].
    const QByteArray metadata = QStringLiteral("{\"uuid\": \"%1\", \"name\": \"Kavró tests\", \"description\": \"Eval for the tests\", "
                                               "\"shell-version\": [\"%2\"]}\n")
                                    .arg(kExtension)
                                    .arg(major)
                                    .toUtf8();
    if (!WriteFile(extensionDir + QStringLiteral("/metadata.json"), metadata, pError)
        || !WriteFile(extensionDir + QStringLiteral("/extension.js"), major >= 45 ? kExtensionScript45 : kExtensionScript43, pError))
        return false;
    // Schema, key and value, the value in GVariant's text form, hence the inner quotes around
    // strings. They are set before the shell starts, so it comes up with them.
    for (const QStringList& setting :
         { QStringList{ QStringLiteral("org.gnome.desktop.notifications"), QStringLiteral("show-banners"), QStringLiteral("false") },
           QStringList{ QStringLiteral("org.gnome.shell"), QStringLiteral("enabled-extensions"), QStringLiteral("['%1']").arg(kExtension) },
           QStringList{ QStringLiteral("org.gnome.shell"), QStringLiteral("welcome-dialog-last-shown-version"), QStringLiteral("'999'") },
           // A key held by a test is one press, as on the tests' X servers.
           QStringList{ QStringLiteral("org.gnome.desktop.peripherals.keyboard"), QStringLiteral("repeat"), QStringLiteral("false") } }) {
        const ProgramResult r = RunProgram(QStringLiteral("gsettings"), QStringList{ QStringLiteral("set") } + setting, m_env);
        if (!r.Succeeded()) {
            *pError = QStringLiteral("gsettings set %1: %2").arg(setting.join(QLatin1Char(' ')), QString::fromLocal8Bit(r.err));
            return false;
        }
    }

    // Headless, on no X display: its screen is a virtual monitor.
    QProcessEnvironment shellEnv = m_env;
    shellEnv.remove(QStringLiteral("DISPLAY"));
    m_compositor.setProcessEnvironment(shellEnv);
    m_compositor.setStandardInputFile(QProcess::nullDevice());
    m_compositor.setStandardOutputFile(m_log);
    // Append keeps this second opening of the log from emptying it again.
    m_compositor.setStandardErrorFile(m_log, QIODevice::Append);
    m_compositor.start(QStringLiteral("gnome-shell"),
                       { QStringLiteral("--headless"), QStringLiteral("--wayland"), QStringLiteral("--virtual-monitor"),
                         QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height()), QStringLiteral("--wayland-display"),
                         kSocketName });
    // Tells only that the program was launched; whether the shell is usable is for the waits below
    // to find out.
    if (!m_compositor.waitForStarted(10000)) {
        *pError = QStringLiteral("gnome-shell did not start");
        return false;
    }

    // Up once Eval answers; then out of the overview it starts in, as Esc
    // takes a person out of it.
    auto eval = [this](const QString& code) {
        QJsonValue value;
        // No answer yet becomes a null value, which toBool reads as false, so the waits below
        // simply try again.
        return Probe({ QStringLiteral("gnome"), QStringLiteral("eval"), code }, &value) ? value : QJsonValue();
    };
    // Eval gives true only after the extension has switched unsafe mode on, so this covers the
    // bus, the shell and the extension in one.
    if (!XSession::WaitUntil([&] { return eval(QStringLiteral("true")).toBool(); }, kStartMs)) {
        *pError = QStringLiteral("GNOME Shell did not answer on the session bus");
        return false;
    }
    // Neither the start nor the overview may be in motion when Esc is sent, nor when the desktop
    // is called ready.
    const QString settled = QStringLiteral("!Main.layoutManager._startingUp && !Main.overview.animationInProgress");
    if (!XSession::WaitUntil([&] { return eval(settled).toBool(); }, kStartMs)) {
        *pError = QStringLiteral("GNOME Shell did not finish starting");
        return false;
    }
    // Asked first, so that a shell which came up without its overview gets no stray key.
    if (eval(QStringLiteral("Main.overview.visible")).toBool())
        Key(QStringLiteral("Escape"));
    if (!XSession::WaitUntil([&] { return eval(settled + QStringLiteral(" && !Main.overview.visible")).toBool(); }, kStartMs)) {
        *pError = QStringLiteral("GNOME Shell stayed in its overview after Esc");
        return false;
    }
    return true;
}

bool UserDesktop::StartKWin(QString* pError, QSize screen)
{
    // A copy of the binary has no file capability of the original's.
    const QString runtimeDir = m_env.value(QStringLiteral("XDG_RUNTIME_DIR"));
    const QString kwin = runtimeDir + QStringLiteral("/kwin_wayland");
    // QFile::copy does not overwrite, so a file left there would make it fail.
    QFile::remove(kwin);
    // Empty when it is not installed; the copy then fails and the error is reported from there.
    const QString installed = QStandardPaths::findExecutable(QStringLiteral("kwin_wayland"));
    if (!QFile::copy(installed, kwin)) {
        *pError = QStringLiteral("cannot copy ") + installed + QStringLiteral(" to ") + kwin;
        return false;
    }

    // A copy, so that KWin's own setting stays out of m_env and of the programs' environment.
    QProcessEnvironment kwinEnv = m_env;
    kwinEnv.insert(QStringLiteral("KWIN_COMPOSE"), QStringLiteral("Q"));   // drawn in software: Xvfb has no GPU
    m_compositor.setProcessEnvironment(kwinEnv);
    m_compositor.setStandardInputFile(QProcess::nullDevice());
    m_compositor.setStandardOutputFile(m_log);
    m_compositor.setStandardErrorFile(m_log, QIODevice::Append);
    // The size is that of the X display, so KWin's window fills it and a position on the one is
    // the same position on the other.
    m_compositor.start(kwin, { QStringLiteral("--x11-display"), m_env.value(QStringLiteral("DISPLAY")), QStringLiteral("--width"),
                               QString::number(screen.width()), QStringLiteral("--height"), QString::number(screen.height()),
                               QStringLiteral("--socket"), kSocketName, QStringLiteral("--no-lockscreen") });
    if (!m_compositor.waitForStarted(10000)) {
        *pError = QStringLiteral("kwin_wayland did not start");
        return false;
    }
    // Up once clients can connect and its scripts answer on the bus.
    const QString socket = runtimeDir + QLatin1Char('/') + kSocketName;
    QJsonValue windows;
    // The socket is tried first, so no probe is started while nobody listens. Only the fact of an
    // answer counts: an empty list of windows will do.
    if (!XSession::WaitUntil(
            [&] { return UnixSocket::Answers(socket) && Probe({ QStringLiteral("kwin"), QStringLiteral("windows") }, &windows); },
            kStartMs)) {
        *pError = QStringLiteral("KWin did not answer on its socket and the session bus");
        return false;
    }
    return true;
}
