#include "WestonSession.h"

#include "RunProgram.h"
#include "UnixSocket.h"

#include <QFile>

namespace {

const QString kSocketName = QStringLiteral("kavro-wayland");

// No panel (its clock would change the screen every minute), no background
// picture, no blanking or lock after the idle time, no on-screen keyboard
// over the windows whenever a text field has the focus, and no repeat of a
// key held down (a test holds keys down while it waits for what they do).
const char* const kConfig = "[core]\n"
                            "idle-time=0\n"
                            "\n"
                            "[shell]\n"
                            "background-color=0xff336699\n"
                            "panel-position=none\n"
                            "locking=false\n"
                            "\n"
                            "[input-method]\n"
                            "path=\n"
                            "\n"
                            "[keyboard]\n"
                            "repeat-rate=0\n";

QString ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

} // namespace

WestonSession::~WestonSession()
{
    Stop();
}

void WestonSession::Stop()
{
    if (m_weston.state() == QProcess::NotRunning)
        return;
    m_weston.terminate();
    if (!m_weston.waitForFinished(10000)) {
        m_weston.kill();
        m_weston.waitForFinished(5000);
    }
}

QString WestonSession::Log() const
{
    return ReadAll(m_log);
}

QString WestonSession::MissingProgram()
{
    QString missing = XSession::MissingProgram();
    if (missing.isEmpty() && !HaveProgram(QStringLiteral("weston")))
        missing = QStringLiteral("weston");
    if (missing.isEmpty() && XSession::AccessibilityBusLauncher().isEmpty())
        missing = QStringLiteral("at-spi-bus-launcher");
    return missing;
}

bool WestonSession::Start(QString* pError, QSize screen)
{
    if (!m_x.Start(pError, screen, false) || !m_x.StartAccessibilityBus(pError))
        return false;
    const QProcessEnvironment xEnv = m_x.Environment();
    const QString runtimeDir = xEnv.value(QStringLiteral("XDG_RUNTIME_DIR"));
    const QString config = runtimeDir + QStringLiteral("/weston.ini");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(kConfig) < 0 || !file.flush()) {
        *pError = config + QStringLiteral(": ") + file.errorString();
        return false;
    }
    file.close();

    m_log = runtimeDir + QStringLiteral("/weston.log");
    m_weston.setProcessEnvironment(xEnv);
    m_weston.setStandardInputFile(QProcess::nullDevice());
    m_weston.setStandardOutputFile(QProcess::nullDevice());
    m_weston.setStandardErrorFile(QProcess::nullDevice());
    m_weston.start(QStringLiteral("weston"),
                   { QStringLiteral("--backend=x11-backend.so"), QStringLiteral("--use-pixman"),
                     QStringLiteral("--width=%1").arg(screen.width()), QStringLiteral("--height=%1").arg(screen.height()),
                     QStringLiteral("--socket=") + kSocketName, QStringLiteral("--config=") + config,
                     QStringLiteral("--log=") + m_log });
    if (!m_weston.waitForStarted(10000)) {
        *pError = QStringLiteral("weston did not start");
        return false;
    }

    // Up once a client can connect to its socket and the desktop shell has
    // drawn its background (weston shows black before) away from the
    // pointer, which the server starts in the middle of the screen. Weston
    // follows the X pointer by how far it moves, so it is moved only now
    // that weston takes it: to the corner, out of the way of windows'
    // frames, and the middle shows the background once weston has it there.
    const QString socket = runtimeDir + QLatin1Char('/') + kSocketName;
    const bool listens = XSession::WaitUntil([&] { return UnixSocket::Answers(socket); }, 30000);
    const QString shot = runtimeDir + QStringLiteral("/desktop.png");
    auto background = [&](QPoint (*where)(const QRect&)) {
        return XSession::WaitUntil(
            [&] {
                const QImage screenImage = m_x.Screenshot(shot);
                return !screenImage.isNull() && screenImage.pixelColor(where(screenImage.rect())) == kBackground;
            },
            30000);
    };
    bool shown = listens && background([](const QRect& r) { return QPoint(r.width() / 4, r.height() / 4); });
    if (shown) {
        m_x.MovePointer(QPoint(0, 0));
        shown = background([](const QRect& r) { return r.center(); });
    }
    QFile::remove(shot);
    if (!shown) {
        *pError = QStringLiteral("weston %1 (%2): %3")
                      .arg(listens ? QStringLiteral("showed no desktop") : QStringLiteral("did not listen on ") + socket,
                           m_weston.state() == QProcess::NotRunning ? QStringLiteral("it ended") : QStringLiteral("it runs"),
                           ReadAll(m_log));
        return false;
    }

    m_env = xEnv;
    m_env.remove(QStringLiteral("DISPLAY"));
    m_env.insert(QStringLiteral("WAYLAND_DISPLAY"), kSocketName);
    m_env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    m_env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    return true;
}
