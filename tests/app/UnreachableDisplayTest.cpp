// Where the real program finds no display it can reach, it says so in one
// line on standard error and exits with code 1: with nothing named, with a
// named X display or Wayland compositor that is gone (no socket, or a socket
// left behind that nobody listens on), with both, and with a platform asked
// for by QT_QPA_PLATFORM that cannot be reached. Never Qt's abort (exit 134,
// a core file). Where one of the two can be reached, the program comes up
// there: here a live X display with a dead Wayland compositor named (the
// other way round is in WaylandEndToEndTest), and a live X display beside
// a compositor that advertises itself as GNOME's but cannot be told which
// windows are dialogs: there the program takes the X display.
#include "KavroProcess.h"
#include "RunProgram.h"
#include "StandInCompositor.h"
#include "UnixSocket.h"
#include "XSession.h"

#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QVersionNumber>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#ifndef KAVRO_EXECUTABLE
#error "the build passes the path of the kavro executable"
#endif

namespace {

constexpr int kWaitMs = 60000;

struct DisplayCase
{
    const char* label;
    const char* platform;          // QT_QPA_PLATFORM, or null
    bool bDeadX;                   // DISPLAY names a dead X display
    const char* waylandDisplay;    // WAYLAND_DISPLAY, or null
    const char* sessionType;       // XDG_SESSION_TYPE, or null
    const char* reason;            // what the line says, "%X" for DISPLAY's value
};

void PrintTo(const DisplayCase& c, std::ostream* os)
{
    *os << c.label;
}

class NoReachableDisplay : public ::testing::TestWithParam<DisplayCase>
{
};

TEST_P(NoReachableDisplay, SaysSoInOneLineAndExitsWithCode1)
{
    const DisplayCase& c = GetParam();
    // The program's own runtime folder: "stale" is a socket left behind by
    // a compositor that has ended.
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ASSERT_TRUE(UnixSocket(runtime.filePath(QStringLiteral("stale"))).Listening());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE" })
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    const QString deadX = QStringLiteral(":%1").arg(XSession::UnusedDisplayNumber());
    if (c.bDeadX)
        env.insert(QStringLiteral("DISPLAY"), deadX);
    if (c.platform)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(c.platform));
    if (c.waylandDisplay)
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLatin1(c.waylandDisplay));
    if (c.sessionType)
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QString::fromLatin1(c.sessionType));

    const ProgramResult r = RunProgram(QStringLiteral(KAVRO_EXECUTABLE), {}, env, kWaitMs);
    ASSERT_TRUE(r.started);
    ASSERT_TRUE(r.finished) << "it waited for something";
    EXPECT_EQ(r.exitCode, 1) << "an abort or a crash gives -1, success 0: " << r.err.constData();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.constData();
    const QString reason = QString::fromUtf8(c.reason).replace(QStringLiteral("%X"), deadX);
    EXPECT_EQ(QString::fromLocal8Bit(r.err).toStdString(),
              ("kavro: no display to open a window on (" + reason + "); start it from a desktop session\n").toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Displays, NoReachableDisplay,
    ::testing::Values(
        DisplayCase{ "NoneNamed", nullptr, false, nullptr, nullptr, "DISPLAY is not set; WAYLAND_DISPLAY is not set" },
        DisplayCase{ "DeadX", nullptr, true, nullptr, nullptr, "no X server answers at DISPLAY=%X; WAYLAND_DISPLAY is not set" },
        DisplayCase{ "WaylandWithoutSocket", nullptr, false, "wayland-7", nullptr,
                     "DISPLAY is not set; no Wayland compositor answers at WAYLAND_DISPLAY=wayland-7" },
        DisplayCase{ "WaylandSocketLeftBehind", nullptr, false, "stale", nullptr,
                     "DISPLAY is not set; no Wayland compositor answers at WAYLAND_DISPLAY=stale" },
        DisplayCase{ "BothDead", nullptr, true, "stale", nullptr,
                     "no X server answers at DISPLAY=%X; no Wayland compositor answers at WAYLAND_DISPLAY=stale" },
        DisplayCase{ "WaylandSessionWithoutItsDefaultSocket", nullptr, false, nullptr, "wayland",
                     "DISPLAY is not set; no Wayland compositor answers at wayland-0 (WAYLAND_DISPLAY is not set)" },
        DisplayCase{ "X11AskedForIsDead", "xcb", true, nullptr, nullptr,
                     "QT_QPA_PLATFORM=xcb: no X server answers at DISPLAY=%X" },
        DisplayCase{ "WaylandAskedForIsDead", "wayland", false, "stale", nullptr,
                     "QT_QPA_PLATFORM=wayland: no Wayland compositor answers at WAYLAND_DISPLAY=stale" },
        DisplayCase{ "EveryPlatformAskedForIsDead", "wayland;xcb", true, nullptr, nullptr,
                     "QT_QPA_PLATFORM=wayland;xcb: no Wayland compositor answers at wayland-0 (WAYLAND_DISPLAY is not set); "
                     "no X server answers at DISPLAY=%X" }),
    [](const ::testing::TestParamInfo<DisplayCase>& info) { return std::string(info.param.label); });

// Comes up on the X display of session with env, and ends on Esc.
void ComesUpOnTheXDisplay(XSession& session, const QProcessEnvironment& env)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    KavroProcess app(env, QStringLiteral(KAVRO_EXECUTABLE), work.path(), work.filePath(QStringLiteral("stderr.txt")));
    ASSERT_TRUE(app.Started());
    const XWindow window = session.WaitForWindow(QStringLiteral("Kavró"), kWaitMs);
    ASSERT_NE(window, 0u) << "waited for the window on the X display";
    ASSERT_TRUE(session.WaitForActive(window, kWaitMs)) << "waited for the window to be active";
    session.Key(QStringLiteral("Escape"));
    ASSERT_TRUE(app.WaitForExit(kWaitMs)) << "the program still runs after Esc";
    EXPECT_EQ(app.ExitCode(), 0);
    EXPECT_TRUE(app.ErrorOutput().isEmpty()) << app.ErrorOutput().toStdString();
}

// A live X display and a Wayland compositor named but gone: the program
// comes up on X11 without a word (Qt alone would try Wayland first and warn
// twice on the way).
TEST(ReachableDisplay, AnXDisplayServesWhenTheNamedWaylandCompositorIsGone)
{
    if (const QString missing = XSession::MissingProgram(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString() << " is not installed (scripts/install-deps installs it)";
    XSession session;
    QString error;
    ASSERT_TRUE(session.Start(&error)) << error.toStdString();
    QProcessEnvironment env = session.Environment();
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("gone"));
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    ComesUpOnTheXDisplay(session, env);
}

// Mutter (known by its gtk_shell1) places and attaches dialogs only when
// told which windows are dialogs: where it or the Qt in use (before 6.8)
// lacks the dialog protocol, the program's windows go to the session's X
// display. (Where both speak it, the program would try to draw on the
// stand-in and fail: that case is left to the real GNOME Shell.)
TEST(ReachableDisplay, OnGnomeWithoutTheDialogProtocolOnBothSidesTakesTheXDisplay)
{
    if (const QString missing = XSession::MissingProgram(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString() << " is not installed (scripts/install-deps installs it)";
    QList<QStringList> compositors = { { QStringLiteral("gtk_shell1") } };
    if (QLibraryInfo::version() < QVersionNumber(6, 8))
        compositors.append({ QStringLiteral("gtk_shell1"), QStringLiteral("xdg_wm_dialog_v1") });
    for (const QStringList& globals : compositors) {
        SCOPED_TRACE(globals.join(QLatin1Char(' ')).toStdString());
        QTemporaryDir runtime;
        ASSERT_TRUE(runtime.isValid());
        ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        XSession session;
        QString error;
        ASSERT_TRUE(session.Start(&error)) << error.toStdString();
        QProcessEnvironment env = session.Environment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("mutter"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        StandInCompositor mutter(runtime.path(), QStringLiteral("mutter"), globals);
        ASSERT_TRUE(mutter.Listening());
        ComesUpOnTheXDisplay(session, env);
    }
}

} // namespace
