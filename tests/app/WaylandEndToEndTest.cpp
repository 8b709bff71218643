// The real kavro executable on a Wayland desktop of the test's own (weston,
// see WestonSession), used as a person would: Enter opens the file
// selection, the folder and the names are typed, a click on "Konvertálás"
// converts the files beside them, F1 shows the about box, Esc closes only a
// drop-down list opened during a run, and Esc during a run ends the program
// at once without leaving a truncated MP3. With the X display named but dead,
// the program still comes up on Wayland.
//
// The program is a Wayland client (QT_QPA_PLATFORM=wayland, no DISPLAY):
// its windows, which of them is active, the focused control and an open list
// are read over AT-SPI; where a window lies on the screen, from a screenshot
// (the desktop is one colour). Keys and clicks reach it through weston's
// seat. Every step waits for the state it needs, and a wait that fails says
// which state it waited for and what it saw last. Screenshots are kept in
// kavro-wayland-XXXXXX when a test fails.
#include "KavroProcess.h"
#include "MainWindowOnScreen.h"
#include "RunProgram.h"
#include "TestFolder.h"
#include "WestonSession.h"

#include "support/TestFiles.h"
#include "support/WavBuilder.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#ifndef KAVRO_EXECUTABLE
#error "the build passes the path of the kavro executable"
#endif

namespace fs = std::filesystem;

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");   // python3-gi is the system Python's
const QString kProbe = QStringLiteral(KAVRO_SOURCE_DIR "/tests/app/atspi_probe.py");

// What the program shows, as AT-SPI tells it.
struct Shown
{
    QJsonObject state;   // the probe's "state" line; empty when it gave none

    QJsonArray Windows() const { return state[QStringLiteral("windows")].toArray(); }
    // The window captioned caption on screen, or an empty object.
    QJsonObject Window(const QString& caption) const
    {
        for (const QJsonValue& w : Windows())
            if (w[QStringLiteral("name")].toString() == caption)
                return w.toObject();
        return {};
    }
    bool OnlyActive(const QString& caption) const
    {
        return Windows().size() == 1 && Window(caption)[QStringLiteral("active")].toBool();
    }
    bool Focused(const QString& role, const QString& name) const
    {
        const QJsonObject focus = state[QStringLiteral("focus")].toObject();
        return focus[QStringLiteral("role")].toString() == role && focus[QStringLiteral("name")].toString() == name;
    }
    QJsonArray Expanded() const { return state[QStringLiteral("expanded")].toArray(); }
    std::string Text() const { return QJsonDocument(state).toJson(QJsonDocument::Compact).toStdString(); }
};

class KavroOnWayland : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString missing = WestonSession::MissingProgram();
        if (missing.isEmpty() && !HaveProgram(QStringLiteral("mpg123")))
            missing = QStringLiteral("mpg123");
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " is not installed (scripts/install-deps installs it)";
        if (!RunProgram(kPython, { kProbe, QStringLiteral("check") }).Succeeded())
            GTEST_SKIP() << "AT-SPI is not installed for Python (scripts/install-deps installs python3-gi and gir1.2-atspi-2.0)";

        m_shots = MakeTestFolder("kavro-wayland");
        ASSERT_FALSE(m_shots.empty());
        m_startDir = m_shots / "start";
        fs::create_directories(m_startDir);

        QString error;
        ASSERT_TRUE(m_session.Start(&error)) << error.toStdString();
        m_env = m_session.Environment();
        // The sanitizer build's leak check passes over what Qt's Wayland
        // plugin leaves allocated at the end (see the file), silently.
        m_env.insert(QStringLiteral("LSAN_OPTIONS"),
                     m_env.value(QStringLiteral("LSAN_OPTIONS"))
                         + QStringLiteral(":suppressions=" KAVRO_SOURCE_DIR "/tests/app/qt-wayland-leaks.supp:print_suppressions=0"));
        // The bare desktop, for finding a window on the screen later.
        m_desktop = m_session.X().StillScreenshot(Shot("0-desktop.png"));
    }

    // A failed test keeps weston's log with its screenshots.
    void TearDown() override
    {
        if (HasFailure() && !m_shots.empty()) {
            QFile log(Q((m_shots / "weston.log").string()));
            if (log.open(QIODevice::WriteOnly))
                log.write(m_session.Log().toUtf8());
        }
        EndTestFolder(m_shots, m_app.get());
    }

    QString Shot(const char* name) const
    {
        return Q((m_shots / name).string());
    }

    std::vector<std::string> WriteWavs(const std::vector<std::pair<std::string, int>>& files)
    {
        std::vector<std::string> paths;
        for (const auto& [name, frames] : files)
            paths.push_back(m_wavs.Write(name, WavBuilder::WithSine(WavDescription().Channels(2).Bits(16), Signal(frames, 440.0, 0.5))));
        return paths;
    }

    Shown Now() const
    {
        const ProgramResult r = RunProgram(kPython, { kProbe, QStringLiteral("state"), QString::number(m_app->Pid()) }, m_env);
        return { r.Succeeded() ? QJsonDocument::fromJson(r.out).object() : QJsonObject() };
    }

    // Waits until what the program shows satisfies pred; a failure names
    // the state waited for and what was shown last.
    void WaitFor(const char* what, const std::function<bool(const Shown&)>& pred)
    {
        Shown last;
        const bool reached = XSession::WaitUntil(
            [&] {
                last = Now();
                return pred(last);
            },
            kWaitMs);
        m_session.X().Screenshot(Shot("last-wait.png"));
        ASSERT_TRUE(reached) << "waited for " << what << "; the program showed " << last.Text();
    }

    void WaitUntilMainWindowAlone()
    {
        ASSERT_NO_FATAL_FAILURE(WaitFor("the main window active and no other window of the program",
                                        [](const Shown& s) { return s.OnlyActive(kCaption); }));
    }

    // Starts the program with the variables of extra set and the names in
    // unset removed, and waits for its window, alone and active, with the
    // focus on "Kiválasztás" as the window opens.
    void StartKavro(const QProcessEnvironment& extra = QProcessEnvironment(), const QStringList& unset = {})
    {
        QProcessEnvironment environment = m_env;
        environment.insert(extra);
        for (const QString& name : unset)
            environment.remove(name);
        m_app = std::make_unique<KavroProcess>(environment, QStringLiteral(KAVRO_EXECUTABLE), Q(m_startDir.string()),
                                               Q((m_shots / "kavro-stderr.txt").string()));
        ASSERT_TRUE(m_app->Started());
        ASSERT_NO_FATAL_FAILURE(WaitFor("the main window up, active, \"Kiválasztás\" focused", [](const Shown& s) {
            return s.OnlyActive(kCaption) && s.Focused(QStringLiteral("push button"), QStringLiteral("Kiválasztás"));
        }));
        EXPECT_TRUE(m_session.X().WindowsOf(m_app->Pid()).empty()) << "the program has X windows: it is no Wayland client";
        // And on the screen: a person sees the window before typing into it.
        ASSERT_TRUE(XSession::WaitUntil([&] { return m_session.X().Screenshot(Shot("1-start.png")) != m_desktop; }, kWaitMs))
            << "waited for the main window to be drawn on the screen";
        m_session.X().StillScreenshot(Shot("1-start.png"));
    }

    // Enter opens the file selection (its file-name field focused); the
    // folder typed there and Enter go to the folder, the quoted names and
    // Enter confirm; then the selection is gone and the main window active.
    void ChooseFiles(const QString& names)
    {
        ASSERT_NO_FATAL_FAILURE(WaitFor("\"Kiválasztás\" focused in the active main window", [](const Shown& s) {
            return s.OnlyActive(kCaption) && s.Focused(QStringLiteral("push button"), QStringLiteral("Kiválasztás"));
        }));
        m_session.X().Key(QStringLiteral("Return"));
        ASSERT_NO_FATAL_FAILURE(WaitFor("the file selection active with its file-name field focused", [](const Shown& s) {
            return s.Windows().size() == 2 && !s.Window(kCaption)[QStringLiteral("active")].toBool()
                && s.state[QStringLiteral("focus")][QStringLiteral("role")].toString() == QStringLiteral("text");
        }));
        m_session.X().Type(Q(m_wavs.Dir()));
        m_session.X().Key(QStringLiteral("Return"));
        m_session.X().Type(names);
        m_session.X().Screenshot(Shot("2-names-typed.png"));
        m_session.X().Key(QStringLiteral("Return"));
        ASSERT_NO_FATAL_FAILURE(WaitUntilMainWindowAlone());
    }

    // Tab moves the focus on, one control at a time, until the control of
    // that role and name has it.
    void TabTo(const QString& role, const QString& name)
    {
        for (int nTabs = 0; nTabs < 8; ++nTabs) {
            const Shown before = Now();
            if (before.OnlyActive(kCaption) && before.Focused(role, name))
                return;
            const QJsonObject focus = before.state[QStringLiteral("focus")].toObject();
            m_session.X().Key(QStringLiteral("Tab"));
            ASSERT_NO_FATAL_FAILURE(WaitFor("the focus to leave the control it was on", [&](const Shown& s) {
                return s.OnlyActive(kCaption) && s.state[QStringLiteral("focus")].toObject() != focus;
            }));
        }
        FAIL() << "Tab never reached " << name.toStdString() << "; the program shows " << Now().Text();
    }

    // Where a control of the main window lies on the screen: its rectangle
    // in the window (AT-SPI) moved by where the window's inside lies on the
    // screen. Qt draws a Wayland window's frame itself: a title bar above
    // and equal borders at the sides and below, so the inside is found in
    // the rectangle that the window adds to the bare desktop.
    QRect ControlOnScreen(const QString& name)
    {
        const ProgramResult r = RunProgram(kPython, { kProbe, QStringLiteral("controls"), QString::number(m_app->Pid()) }, m_env);
        EXPECT_TRUE(r.Succeeded()) << r.err.constData();
        QRect window, control;
        for (const QByteArray& line : r.out.split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            const QJsonArray rect = o[QStringLiteral("rect")].toArray();
            const QRect area(rect[0].toInt(), rect[1].toInt(), rect[2].toInt(), rect[3].toInt());
            if (o[QStringLiteral("name")].toString() == kCaption)
                window = area;
            else if (o[QStringLiteral("name")].toString() == name)
                control = area;
        }
        const QRect changed = WindowOnScreen();
        EXPECT_FALSE(window.isEmpty() || control.isEmpty() || changed.width() < window.width())
            << "window " << window.width() << "x" << window.height() << ", " << name.toStdString() << " "
            << control.width() << "x" << control.height() << ", changed on the screen " << changed.width() << "x"
            << changed.height();
        const int border = (changed.width() - window.width()) / 2;
        const QPoint inside(changed.left() + border, changed.bottom() + 1 - border - window.height());
        return control.translated(inside);
    }

    // What the program's windows cover of the bare desktop, frames and all,
    // once the screen is still.
    QRect WindowOnScreen() const
    {
        const QImage screen = m_session.X().StillScreenshot(Shot("window-on-screen.png"));
        QRect changed;
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x)
                if (screen.pixel(x, y) != m_desktop.pixel(x, y))
                    changed |= QRect(x, y, 1, 1);
        return changed;
    }

    // A run has ended once each MP3 file exists and the worker is gone.
    void WaitForRunEnd(const std::vector<std::string>& wavs)
    {
        const bool ended = XSession::WaitUntil(
            [&] {
                for (const std::string& wav : wavs)
                    if (!fs::exists(Mp3Beside(wav)))
                        return false;
                return m_app->WorkerCount() == 0;
            },
            kWaitMs * 5);
        m_session.X().Screenshot(Shot("last-wait.png"));
        ASSERT_TRUE(ended) << "waited for the run to end with an MP3 beside every WAV file";
    }

    void CloseWithEsc()
    {
        ASSERT_NO_FATAL_FAILURE(WaitUntilMainWindowAlone());
        m_session.X().Key(QStringLiteral("Escape"));
        const bool ended = m_app->WaitForExit(kWaitMs);
        if (!ended)
            m_session.X().Screenshot(Shot("after-esc.png"));
        ASSERT_TRUE(ended) << "the program still runs after Esc; it shows " << Now().Text() << "; its threads:\n"
                           << m_app->Threads();
        EXPECT_EQ(m_app->ExitCode(), 0);
    }

    WestonSession m_session;
    QProcessEnvironment m_env;
    QImage m_desktop;
    WavBuilder m_wavs;
    fs::path m_shots;
    fs::path m_startDir;
    std::unique_ptr<KavroProcess> m_app;
};

TEST_F(KavroOnWayland, ChoosesFilesByKeyboardConvertsThemOnAClickAndShowsTheAboutBoxOnF1)
{
    const std::vector<std::string> wavs = WriteWavs({ { "tavaszi-szel.wav", 132300 }, { "esti-dal.wav", 88200 } });
    ASSERT_NO_FATAL_FAILURE(StartKavro());

    ASSERT_NO_FATAL_FAILURE(ChooseFiles(QStringLiteral("\"tavaszi-szel.wav\" \"esti-dal.wav\"")));
    m_session.X().StillScreenshot(Shot("3-rows.png"));
    const QRect convert = ControlOnScreen(QStringLiteral("Konvertálás"));
    ASSERT_FALSE(HasFailure());
    m_session.X().Click(convert.center());
    m_session.X().Screenshot(Shot("3-clicked.png"));
    ASSERT_NO_FATAL_FAILURE(WaitForRunEnd(wavs));
    m_session.X().StillScreenshot(Shot("4-converted.png"));
    EXPECT_EQ(DecodedFrames(Mp3Beside(wavs[0])), 132300);
    EXPECT_EQ(DecodedFrames(Mp3Beside(wavs[1])), 88200);

    // F1: the box that tells the program's name and version, over the
    // window, captioned with the executable's name; Enter closes it.
    ASSERT_NO_FATAL_FAILURE(WaitUntilMainWindowAlone());
    m_session.X().Key(QStringLiteral("F1"));
    ASSERT_NO_FATAL_FAILURE(WaitFor("the about box \"kavro\" active", [](const Shown& s) {
        return s.Window(QStringLiteral("kavro"))[QStringLiteral("active")].toBool();
    }));
    m_session.X().StillScreenshot(Shot("5-about.png"));
    m_session.X().Key(QStringLiteral("Return"));
    ASSERT_NO_FATAL_FAILURE(CloseWithEsc());
}

// During a run of a short and a long file, Alt+Down opens the "Bitráta"
// list and Esc closes it: the program goes on converting. Then Esc ends it
// at once: every MP3 left is whole (the short one is), nothing else is left.
TEST_F(KavroOnWayland, EscClosesAListOpenDuringARunAndThenEndsTheProgramWithoutATruncatedMp3)
{
    const std::vector<std::string> wavs = WriteWavs({ { "rovid.wav", 44100 }, { "hosszu.wav", 44100 * 300 } });
    ASSERT_NO_FATAL_FAILURE(StartKavro());
    ASSERT_NO_FATAL_FAILURE(ChooseFiles(QStringLiteral("\"rovid.wav\" \"hosszu.wav\"")));

    ASSERT_NO_FATAL_FAILURE(TabTo(QStringLiteral("push button"), QStringLiteral("Konvertálás")));
    m_session.X().Key(QStringLiteral("space"));
    ASSERT_TRUE(XSession::WaitUntil(
        [&] { return fs::exists(Mp3Beside(wavs[0])) && m_app->OpenFileOffset(fs::canonical(wavs[1])) > (1 << 20); },
        kWaitMs))
        << "waited for the long file's encoding to start";

    // The list opens while the keys are down: a compositor dismisses a popup
    // that a client opens for an input event it has already released.
    ASSERT_NO_FATAL_FAILURE(TabTo(QStringLiteral("combo box"), QStringLiteral("192k")));
    m_session.X().KeyDown(QStringLiteral("alt"));
    m_session.X().KeyDown(QStringLiteral("Down"));
    ASSERT_NO_FATAL_FAILURE(WaitFor("the \"Bitráta\" list open", [](const Shown& s) {
        return s.Expanded() == QJsonArray{ QStringLiteral("192k") };
    }));
    m_session.X().KeyUp(QStringLiteral("Down"));
    m_session.X().KeyUp(QStringLiteral("alt"));
    m_session.X().StillScreenshot(Shot("3-list-open.png"));
    m_session.X().Key(QStringLiteral("Escape"));
    ASSERT_NO_FATAL_FAILURE(WaitFor("the list closed, the main window active with \"Bitráta\" focused", [](const Shown& s) {
        return s.Expanded().isEmpty() && s.OnlyActive(kCaption) && s.Focused(QStringLiteral("combo box"), QStringLiteral("192k"));
    }));
    m_session.X().Screenshot(Shot("4-list-closed.png"));
    ASSERT_TRUE(m_app->Running()) << "Esc on the open list ended the program";
    ASSERT_EQ(m_app->WorkerCount(), 1) << "the run ended before the list was closed; the test needs a longer file";

    m_session.X().Key(QStringLiteral("Escape"));
    ASSERT_TRUE(m_app->WaitForExit(kWaitMs)) << "the program still runs after Esc; its threads:\n" << m_app->Threads();
    EXPECT_EQ(m_app->ExitCode(), 0);
    EXPECT_EQ(DecodedFrames(Mp3Beside(wavs[0])), 44100);
    std::vector<std::string> expected = { "hosszu.wav", "rovid.mp3", "rovid.wav" };
    if (fs::exists(Mp3Beside(wavs[1]))) {
        EXPECT_EQ(DecodedFrames(Mp3Beside(wavs[1])), 44100 * 300) << "hosszu.mp3 is truncated";
        expected.insert(expected.begin(), "hosszu.mp3");
    }
    EXPECT_EQ(FolderEntries(m_wavs.Dir()), expected);
}

// The system menu's "Áthelyezés" and "Méret", chosen by keyboard (Alt+Space,
// Down to the item, Enter), then a press on the window and a drag: weston
// moves the window by the drag, or sizes it from the edge nearest to the
// press. Esc after choosing leaves the window as it was. (Weston draws the
// pointer into the screenshots: it is parked where it was for the bare
// desktop's before each one.)
TEST_F(KavroOnWayland, SystemMenuMovesAndSizesTheWindowWithThePointer)
{
    struct Case
    {
        const char* item;
        int nDowns;       // from the menu's first enabled item
        bool bEsc;        // Esc instead of the drag
        QPointF press;    // where in the window, as a fraction of its size
        std::function<bool(const QRect& before, const QRect& after)> done;
    };
    const QPoint drag(-60, -40);
    // The compositor follows the pointer from when the program's request
    // reaches it, which may be a few motions into the drag: the window goes
    // at least half the way (both are up and to the left).
    const auto followed = [drag](QPoint moved) {
        return moved.x() <= drag.x() / 2 && moved.x() >= drag.x() && moved.y() <= drag.y() / 2 && moved.y() >= drag.y();
    };
    const Case cases[] = {
        { "Áthelyezés", 0, false, { 0.5, 0.5 },
          [followed](const QRect& b, const QRect& a) { return followed(a.topLeft() - b.topLeft()) && a.size() == b.size(); } },
        { "Méret", 1, false, { 0.1, 0.1 },
          // From the top-left third: the top-left corner follows, the window
          // grows (weston places the last step's corner a step late).
          [followed](const QRect& b, const QRect& a) {
              return followed(a.topLeft() - b.topLeft()) && followed(QPoint(b.width() - a.width(), b.height() - a.height()));
          } },
        { "Áthelyezés, then Esc", 0, true, { 0.5, 0.5 }, [](const QRect& b, const QRect& a) { return a == b; } },
    };
    ASSERT_NO_FATAL_FAILURE(StartKavro());
    const QPoint park(0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        ASSERT_NO_FATAL_FAILURE(WaitUntilMainWindowAlone());
        m_session.X().MovePointer(park);
        const QRect before = WindowOnScreen();
        const QImage shown = m_session.X().StillScreenshot(Shot("before-menu.png"));
        m_session.X().Key(QStringLiteral("alt+space"));
        ASSERT_TRUE(XSession::WaitUntil([&] { return m_session.X().Screenshot(Shot("menu.png")) != shown; }, kWaitMs))
            << "waited for the system menu";
        for (int i = 0; i <= c.nDowns; ++i)
            m_session.X().Key(QStringLiteral("Down"));
        m_session.X().Key(QStringLiteral("Return"));
        ASSERT_TRUE(XSession::WaitUntil([&] { return m_session.X().StillScreenshot(Shot("menu-closed.png")) == shown; }, kWaitMs))
            << "waited for the menu to close";
        ASSERT_NO_FATAL_FAILURE(WaitUntilMainWindowAlone());
        if (c.bEsc)
            m_session.X().Key(QStringLiteral("Escape"));
        const QPoint start = before.topLeft() + QPoint(int(before.width() * c.press.x()), int(before.height() * c.press.y()));
        // A drag by hand: small steps.
        m_session.X().Press(start);
        for (int step = 1; step <= 10; ++step)
            m_session.X().MoveTo(start + drag * step / 10);
        m_session.X().Release();
        m_session.X().MovePointer(park);
        QRect after;
        const bool reached = XSession::WaitUntil(
            [&] {
                after = WindowOnScreen();
                return c.done(before, after);
            },
            kWaitMs / 6);
        EXPECT_TRUE(reached) << "the window covered " << before.x() << "," << before.y() << " " << before.width() << "x"
                             << before.height() << ", then " << after.x() << "," << after.y() << " " << after.width()
                             << "x" << after.height();
    }
    ASSERT_NO_FATAL_FAILURE(CloseWithEsc());
}

// An X display that is named but dead does not keep the program from a
// Wayland desktop: with no platform named, it comes up on Wayland, without a
// word on standard error.
TEST_F(KavroOnWayland, ComesUpOnWaylandWhenTheNamedXDisplayIsDead)
{
    QProcessEnvironment dead;
    dead.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(XSession::UnusedDisplayNumber()));
    ASSERT_NO_FATAL_FAILURE(StartKavro(dead, { QStringLiteral("QT_QPA_PLATFORM") }));
    ASSERT_NO_FATAL_FAILURE(CloseWithEsc());
    EXPECT_TRUE(m_app->ErrorOutput().isEmpty()) << m_app->ErrorOutput().toStdString();
}

} // namespace
