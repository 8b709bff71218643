// The real kavro executable on Wayland desktops of the test's own, used as
// a person would: on weston (see WestonSession), Enter opens the file
// selection, the folder and the names are typed, a click on "Konvertálás"
// converts the files beside them, F1 shows the about box, Esc closes only a
// drop-down list opened during a run, and Esc during a run ends the program
// at once without leaving a truncated MP3. With the X display named but dead,
// the program still comes up on Wayland. On GNOME Shell and KWin (see
// UserDesktop) the same steps, and its dialogs open over its window and a
// minimised box leaves no window behind that takes no input.
//
// On weston the program is a Wayland client (QT_QPA_PLATFORM=wayland, no
// DISPLAY); on GNOME Shell and KWin it chooses its platform itself. Its
// windows, which of them is active, the focused control and an open list
// are read over AT-SPI; where a window lies on the screen, on weston from a
// screenshot (the desktop is one colour), on GNOME Shell and KWin from what
// the compositor reports. Keys and clicks reach it through the compositor's
// seat. Every step waits for the state it needs, and a wait that fails says
// which state it waited for and what it saw last. Screenshots are kept in
// kavro-wayland-XXXXXX when a test fails.
#include "KavroProcess.h"
#include "MainWindowOnScreen.h"
#include "RunProgram.h"
#include "TestFolder.h"
#include "UserDesktop.h"
#include "WestonSession.h"
#include "afx/core/AfxStyles.h"
#include "resource.h"

#include "support/TestFiles.h"
#include "support/WavBuilder.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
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

// The program on a Wayland desktop of the test's own; the desktop is the
// subclass's. The steps a person takes and the states they wait for are the
// same on each.
class OnWaylandDesktop : public ::testing::Test
{
protected:
    // The desktop's programs (missing: the first one not installed).
    virtual QString MissingProgram() const = 0;
    virtual bool StartDesktop(QString* pError) = 0;
    virtual QProcessEnvironment DesktopEnvironment() const = 0;
    // Where keys, clicks and screenshots go.
    virtual const Seat& User() const = 0;
    // The X display of the desktop's session, where the program must have
    // no window.
    virtual const XSession& X() const = 0;
    virtual QString DesktopLog() const = 0;

    void SetUp() override
    {
        QString missing = MissingProgram();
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
        ASSERT_TRUE(StartDesktop(&error)) << error.toStdString();
        m_env = DesktopEnvironment();
        // The sanitizer build's leak check passes over what Qt's Wayland
        // plugin leaves allocated at the end (see the file), silently. The
        // program's allocations are traced the slow way, through libraries
        // built without frame pointers, so that the plugin's frames are found
        // on the stack of what Mesa's driver allocated for it.
        m_env.insert(QStringLiteral("LSAN_OPTIONS"),
                     m_env.value(QStringLiteral("LSAN_OPTIONS"))
                         + QStringLiteral(":suppressions=" KAVRO_SOURCE_DIR "/tests/app/qt-wayland-leaks.supp:print_suppressions=0"));
        m_env.insert(QStringLiteral("ASAN_OPTIONS"),
                     m_env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":fast_unwind_on_malloc=0"));
        // The bare desktop, for finding a window on the screen later.
        m_desktop = User().StillScreenshot(Shot("0-desktop.png"));
    }

    // A failed test keeps the compositor's log with its screenshots.
    void TearDown() override
    {
        if (HasFailure() && !m_shots.empty()) {
            QFile log(Q((m_shots / "compositor.log").string()));
            if (log.open(QIODevice::WriteOnly))
                log.write(DesktopLog().toUtf8());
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
        User().Screenshot(Shot("last-wait.png"));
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
        EXPECT_TRUE(X().WindowsOf(m_app->Pid()).empty()) << "the program has X windows: it is no Wayland client";
        // And on the screen: a person sees the window before typing into it.
        ASSERT_TRUE(XSession::WaitUntil([&] { return User().Screenshot(Shot("1-start.png")) != m_desktop; }, kWaitMs))
            << "waited for the main window to be drawn on the screen";
        User().StillScreenshot(Shot("1-start.png"));
    }

    // Enter opens the file selection (its file-name field focused); the
    // folder typed there and Enter go to the folder, the quoted names and
    // Enter confirm; then the selection is gone and the main window active.
    // onOpen, when given, looks at the open selection first.
    void ChooseFiles(const QString& names, const std::function<void()>& onOpen = {})
    {
        ASSERT_NO_FATAL_FAILURE(WaitFor("\"Kiválasztás\" focused in the active main window", [](const Shown& s) {
            return s.OnlyActive(kCaption) && s.Focused(QStringLiteral("push button"), QStringLiteral("Kiválasztás"));
        }));
        User().Key(QStringLiteral("Return"));
        ASSERT_NO_FATAL_FAILURE(WaitFor("the file selection active with its file-name field focused", [](const Shown& s) {
            return s.Windows().size() == 2 && !s.Window(kCaption)[QStringLiteral("active")].toBool()
                && s.state[QStringLiteral("focus")][QStringLiteral("role")].toString() == QStringLiteral("text");
        }));
        if (onOpen) {
            ASSERT_NO_FATAL_FAILURE(onOpen());
        }
        ASSERT_NO_FATAL_FAILURE(TypeIntoField(Q(m_wavs.Dir())));
        User().Key(QStringLiteral("Return"));
        ASSERT_NO_FATAL_FAILURE(TypeIntoField(names));
        User().Screenshot(Shot("2-names-typed.png"));
        User().Key(QStringLiteral("Return"));
        ASSERT_NO_FATAL_FAILURE(WaitUntilMainWindowAlone());
    }

    // Types text into the focused text field, over what it held, until the
    // field holds it: a key typed while the field's completion list opens
    // can be lost on the way through a compositor (GNOME Shell's has lost
    // one at xdotool's pace), so a field that came out otherwise is typed
    // again, up to three times.
    void TypeIntoField(const QString& text)
    {
        Shown last;
        for (int attempt = 0; attempt < 3; ++attempt) {
            User().Key(QStringLiteral("ctrl+a"));
            User().Type(text);
            if (XSession::WaitUntil(
                    [&] {
                        last = Now();
                        return last.state[QStringLiteral("focus")][QStringLiteral("text")].toString() == text;
                    },
                    5000))
                return;
        }
        FAIL() << "the field never held " << text.toStdString() << "; the program showed " << last.Text();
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
            User().Key(QStringLiteral("Tab"));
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
        return control.translated(InsideOf(changed, window.size()).topLeft());
    }

    // Where the window's inside lies on the screen, from its frame there and
    // the inside's size: Qt draws a Wayland window's frame itself, a title
    // bar above and equal borders at the sides and below.
    static QRect InsideOf(const QRect& frame, QSize inside)
    {
        const int border = (frame.width() - inside.width()) / 2;
        return QRect(QPoint(frame.left() + border, frame.bottom() + 1 - border - inside.height()), inside);
    }

    // Where two pictures of the screen differ, passing over the part ignored.
    static QRect Changed(const QImage& from, const QImage& to, const QRect& ignored = QRect())
    {
        QRect changed;
        for (int y = 0; y < to.height(); ++y)
            for (int x = 0; x < to.width(); ++x)
                if (to.pixel(x, y) != from.pixel(x, y) && !ignored.contains(x, y))
                    changed |= QRect(x, y, 1, 1);
        return changed;
    }

    // What the program's windows cover of the bare desktop, frames and all,
    // once the screen is still, passing over the part ignored (where the
    // pointer was on the bare desktop's picture, when it is elsewhere now).
    QRect WindowOnScreen(const QRect& ignored = QRect()) const
    {
        return Changed(m_desktop, User().StillScreenshot(Shot("window-on-screen.png")), ignored);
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
        User().Screenshot(Shot("last-wait.png"));
        ASSERT_TRUE(ended) << "waited for the run to end with an MP3 beside every WAV file";
    }

    void CloseWithEsc()
    {
        ASSERT_NO_FATAL_FAILURE(WaitUntilMainWindowAlone());
        User().Key(QStringLiteral("Escape"));
        const bool ended = m_app->WaitForExit(kWaitMs);
        if (!ended)
            User().Screenshot(Shot("after-esc.png"));
        ASSERT_TRUE(ended) << "the program still runs after Esc; it shows " << Now().Text() << "; its threads:\n"
                           << m_app->Threads();
        EXPECT_EQ(m_app->ExitCode(), 0);
    }

    // Files rovid.wav (a second) and hosszu.wav (five minutes) chosen: the
    // run starts from the keyboard; once the short file is converted and the
    // long one under way, Alt+Down opens the "Bitráta" list and Esc closes
    // only the list, and the run goes on. Then Esc ends the program at once:
    // every MP3 left is whole (the short one is), nothing else is left.
    // openList, when given, opens the list instead of Alt+Down.
    void RunCloseAListAndEndWithEsc(const std::vector<std::string>& wavs, const std::function<void()>& openList = {})
    {
        ASSERT_NO_FATAL_FAILURE(TabTo(QStringLiteral("push button"), QStringLiteral("Konvertálás")));
        User().Key(QStringLiteral("space"));
        ASSERT_TRUE(XSession::WaitUntil(
            [&] { return fs::exists(Mp3Beside(wavs[0])) && m_app->OpenFileOffset(fs::canonical(wavs[1])) > (1 << 20); },
            kWaitMs))
            << "waited for the long file's encoding to start";

        // The list opens while the keys are down: a compositor dismisses a popup
        // that a client opens for an input event it has already released.
        ASSERT_NO_FATAL_FAILURE(TabTo(QStringLiteral("combo box"), QStringLiteral("192k")));
        if (openList) {
            ASSERT_NO_FATAL_FAILURE(openList());
        } else {
            User().KeyDown(QStringLiteral("alt"));
            User().KeyDown(QStringLiteral("Down"));
        }
        ASSERT_NO_FATAL_FAILURE(WaitFor("the \"Bitráta\" list open", [](const Shown& s) {
            return s.Expanded() == QJsonArray{ QStringLiteral("192k") };
        }));
        if (!openList) {
            User().KeyUp(QStringLiteral("Down"));
            User().KeyUp(QStringLiteral("alt"));
        }
        // The run changes the screen all the time: no still picture of it.
        User().Screenshot(Shot("3-list-open.png"));
        // Esc too is held until the list is closed: KWin 5.27 hands the
        // keyboard back to the window after a list only at the next key
        // event, and a release that overtook a busy program was spent on the
        // list already (the window then counts itself inactive until a key).
        User().KeyDown(QStringLiteral("Escape"));
        ASSERT_NO_FATAL_FAILURE(WaitFor("the list closed", [](const Shown& s) { return s.Expanded().isEmpty(); }));
        User().KeyUp(QStringLiteral("Escape"));
        ASSERT_NO_FATAL_FAILURE(WaitFor("the list closed, the main window active with \"Bitráta\" focused", [](const Shown& s) {
            return s.Expanded().isEmpty() && s.OnlyActive(kCaption) && s.Focused(QStringLiteral("combo box"), QStringLiteral("192k"));
        }));
        User().Screenshot(Shot("4-list-closed.png"));
        ASSERT_TRUE(m_app->Running()) << "Esc on the open list ended the program";
        ASSERT_EQ(m_app->WorkerCount(), 1) << "the run ended before the list was closed; the test needs a longer file";

        User().Key(QStringLiteral("Escape"));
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

    QProcessEnvironment m_env;
    QImage m_desktop;
    WavBuilder m_wavs;
    fs::path m_shots;
    fs::path m_startDir;
    std::unique_ptr<KavroProcess> m_app;
};

class KavroOnWayland : public OnWaylandDesktop
{
protected:
    QString MissingProgram() const override { return WestonSession::MissingProgram(); }
    bool StartDesktop(QString* pError) override { return m_session.Start(pError); }
    QProcessEnvironment DesktopEnvironment() const override { return m_session.Environment(); }
    const Seat& User() const override { return m_session.X(); }
    const XSession& X() const override { return m_session.X(); }
    QString DesktopLog() const override { return m_session.Log(); }

    WestonSession m_session;
};

TEST_F(KavroOnWayland, ChoosesFilesByKeyboardConvertsThemOnAClickAndShowsTheAboutBoxOnF1)
{
    const std::vector<std::string> wavs = WriteWavs({ { "tavaszi-szel.wav", 132300 }, { "esti-dal.wav", 88200 } });
    ASSERT_NO_FATAL_FAILURE(StartKavro());

    ASSERT_NO_FATAL_FAILURE(ChooseFiles(QStringLiteral("\"tavaszi-szel.wav\" \"esti-dal.wav\"")));
    X().StillScreenshot(Shot("3-rows.png"));
    const QRect convert = ControlOnScreen(QStringLiteral("Konvertálás"));
    ASSERT_FALSE(HasFailure());
    X().Click(convert.center());
    X().Screenshot(Shot("3-clicked.png"));
    ASSERT_NO_FATAL_FAILURE(WaitForRunEnd(wavs));
    X().StillScreenshot(Shot("4-converted.png"));
    EXPECT_EQ(DecodedFrames(Mp3Beside(wavs[0])), 132300);
    EXPECT_EQ(DecodedFrames(Mp3Beside(wavs[1])), 88200);

    // F1: the box that tells the program's name and version, over the
    // window, captioned with the executable's name; Enter closes it.
    ASSERT_NO_FATAL_FAILURE(WaitUntilMainWindowAlone());
    X().Key(QStringLiteral("F1"));
    ASSERT_NO_FATAL_FAILURE(WaitFor("the about box \"kavro\" active", [](const Shown& s) {
        return s.Window(QStringLiteral("kavro"))[QStringLiteral("active")].toBool();
    }));
    X().StillScreenshot(Shot("5-about.png"));
    X().Key(QStringLiteral("Return"));
    ASSERT_NO_FATAL_FAILURE(CloseWithEsc());
}

// Files chosen by keyboard, a run, Esc on a list open during it, Esc.
TEST_F(KavroOnWayland, EscClosesAListOpenDuringARunAndThenEndsTheProgramWithoutATruncatedMp3)
{
    const std::vector<std::string> wavs = WriteWavs({ { "rovid.wav", 44100 }, { "hosszu.wav", 44100 * 300 } });
    ASSERT_NO_FATAL_FAILURE(StartKavro());
    ASSERT_NO_FATAL_FAILURE(ChooseFiles(QStringLiteral("\"rovid.wav\" \"hosszu.wav\"")));

    ASSERT_NO_FATAL_FAILURE(RunCloseAListAndEndWithEsc(wavs));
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
    // The window goes the drag's way, give or take half of it (weston
    // places a resized window's corner a motion late).
    const auto followed = [drag](QPoint moved) {
        return moved.x() <= drag.x() / 2 && moved.x() >= drag.x() * 3 / 2 && moved.y() <= drag.y() / 2
            && moved.y() >= drag.y() * 3 / 2;
    };
    const Case cases[] = {
        { "Áthelyezés", 0, false, { 0.5, 0.5 },
          [followed](const QRect& b, const QRect& a) { return followed(a.topLeft() - b.topLeft()) && a.size() == b.size(); } },
        { "Méret", 1, false, { 0.1, 0.1 },
          // From the top-left third: the top-left corner follows, the window
          // grows.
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
        X().MovePointer(park);
        const QRect before = WindowOnScreen();
        const QImage shown = X().StillScreenshot(Shot("before-menu.png"));
        // Qt 6.8 on weston 14 (Debian 13) draws the title bar of the active
        // window now active, now inactive, before the menu as after it: the
        // menu's part of the screen is judged below the title bar.
        const QJsonArray size = Now().Window(kCaption)[QStringLiteral("size")].toArray();
        const QRect inside = InsideOf(before, QSize(size[0].toInt(), size[1].toInt()));
        const QRect titleBar(before.topLeft(), QPoint(before.right(), inside.top() - 1));
        // The keys are held until the menu is up: weston dismisses a popup
        // opened for a key that has been released.
        X().KeyDown(QStringLiteral("alt"));
        X().KeyDown(QStringLiteral("space"));
        ASSERT_TRUE(XSession::WaitUntil([&] { return X().Screenshot(Shot("menu.png")) != shown; }, kWaitMs))
            << "waited for the system menu";
        X().KeyUp(QStringLiteral("space"));
        X().KeyUp(QStringLiteral("alt"));
        const QRect menu = Changed(shown, X().StillScreenshot(Shot("menu.png")), titleBar);
        ASSERT_FALSE(menu.isEmpty()) << "the system menu lies in the title bar";
        for (int i = 0; i <= c.nDowns; ++i)
            X().Key(QStringLiteral("Down"));
        X().Key(QStringLiteral("Return"));
        // Closed: the menu's part of the screen is as before.
        ASSERT_TRUE(XSession::WaitUntil(
            [&] { return X().StillScreenshot(Shot("menu-closed.png")).copy(menu) == shown.copy(menu); }, kWaitMs))
            << "waited for the menu to close; the program shows " << Now().Text();
        ASSERT_NO_FATAL_FAILURE(WaitUntilMainWindowAlone());
        if (c.bEsc)
            X().Key(QStringLiteral("Escape"));
        // A drag by hand, in small steps. The compositor follows the pointer
        // only from when the program's request reaches it, which on a busy
        // machine can be after a quick drag has ended. So, as a person does,
        // the hand holds the button and goes on until it sees the window
        // follow (at most nine steps, which keep the pointer inside the
        // window), and from there drags the whole way. (The bare desktop's
        // picture has the pointer where it is parked: while the pointer is
        // away, that corner is passed over.)
        const QRect parked(park, QSize(64, 64));
        QPoint at = before.topLeft() + QPoint(int(before.width() * c.press.x()), int(before.height() * c.press.y()));
        X().Press(at);
        QRect from = before;
        for (int step = 0; step < 9 && from == before; ++step) {
            at += drag / 10;
            X().MoveTo(at);
            from = WindowOnScreen(parked);
        }
        for (int step = 1; step <= 10; ++step)
            X().MoveTo(at + drag * step / 10);
        // The button is let go once the window is seen where the drag puts
        // it: weston keeps the far corner of a window sized from its
        // top-left still only while the button is down, as the program draws
        // each new size (under the sanitizers the program drew the last
        // sizes after the release, and the window grew to the bottom-right).
        XSession::WaitUntil([&] { return c.done(from, WindowOnScreen(parked)); }, kWaitMs / 6);
        X().Release();
        X().MovePointer(park);
        QRect after;
        const bool reached = XSession::WaitUntil(
            [&] {
                after = WindowOnScreen();
                return c.done(from, after);
            },
            kWaitMs / 6);
        EXPECT_TRUE(reached) << "the window covered " << before.x() << "," << before.y() << " " << before.width() << "x"
                             << before.height() << ", then at the drag's start " << from.x() << "," << from.y() << " "
                             << from.width() << "x" << from.height() << ", then " << after.x() << "," << after.y()
                             << " " << after.width() << "x" << after.height();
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

// The program on the desktops users run, GNOME Shell and KDE Plasma's KWin
// (see UserDesktop), started with the desktop's environment and no
// platform named: it chooses its own. Where its windows lie, which is
// active and which is minimised is what the compositor reports; the
// minimise and the activation are the compositor's own commands.
class KavroOnUserDesktop : public OnWaylandDesktop, public ::testing::WithParamInterface<UserDesktop::Kind>
{
protected:
    KavroOnUserDesktop() : m_userDesktop(GetParam()) {}

    QString MissingProgram() const override { return UserDesktop::MissingProgram(GetParam()); }
    bool StartDesktop(QString* pError) override { return m_userDesktop.Start(pError); }
    QProcessEnvironment DesktopEnvironment() const override { return m_userDesktop.Environment(); }
    const Seat& User() const override { return m_userDesktop; }
    const XSession& X() const override { return m_userDesktop.X(); }
    QString DesktopLog() const override { return m_userDesktop.Log(); }

    // The program's windows as the compositor reports them.
    QJsonArray ProgramWindows(const QJsonArray& windows) const
    {
        QJsonArray mine;
        for (const QJsonValue& w : windows)
            if (w[QStringLiteral("pid")].toInteger() == m_app->Pid())
                mine.append(w);
        return mine;
    }

    // Waits until the program's windows satisfy pred; *pWindows, when
    // given, receives them.
    void WaitForWindows(const char* what, const std::function<bool(const QJsonArray&)>& pred, QJsonArray* pWindows = nullptr)
    {
        QJsonArray last;
        const bool reached = XSession::WaitUntil(
            [&] {
                last = ProgramWindows(m_userDesktop.Windows());
                return pred(last);
            },
            kWaitMs);
        User().Screenshot(Shot("last-wait.png"));
        if (pWindows)
            *pWindows = last;
        ASSERT_TRUE(reached) << "waited for " << what << "; the desktop showed "
                             << QJsonDocument(last).toJson(QJsonDocument::Compact).toStdString();
    }

    static QJsonObject Titled(const QJsonArray& windows, const QString& title)
    {
        for (const QJsonValue& w : windows)
            if (w[QStringLiteral("title")].toString() == title)
                return w.toObject();
        return {};
    }
    // The window's frame, or with "client" its inside. (KWin 6 gives
    // fractions of a pixel.)
    static QRect Frame(const QJsonObject& window, const char* which = "frame")
    {
        const QJsonArray f = window[QLatin1String(which)].toArray();
        return QRectF(f[0].toDouble(), f[1].toDouble(), f[2].toDouble(), f[3].toDouble()).toRect();
    }
    static bool Minimized(const QJsonObject& window) { return window[QStringLiteral("minimized")].toBool(); }
    static bool Active(const QJsonObject& window) { return window[QStringLiteral("active")].toBool(); }

    // A dialog over its owner: centred across it, and down from it either
    // centred too or hanging from its top (GNOME attaches a modal dialog
    // to its owner's title bar). A few pixels either way for the frames'
    // shadows and borders.
    static void ExpectOver(const QJsonObject& dialog, const QJsonObject& owner)
    {
        const QRect d = Frame(dialog), o = Frame(owner);
        const int slack = 24;
        const bool across = std::abs(d.center().x() - o.center().x()) <= slack;
        const bool down = std::abs(d.center().y() - o.center().y()) <= slack || (d.top() >= o.top() && d.top() <= o.top() + 80);
        EXPECT_TRUE(across && down) << dialog[QStringLiteral("title")].toString().toStdString() << " at " << d.x() << "," << d.y()
                                    << " " << d.width() << "x" << d.height() << " is not over its owner at " << o.x() << ","
                                    << o.y() << " " << o.width() << "x" << o.height();
    }

    UserDesktop m_userDesktop;
};

// The window comes up; the file selection and F1's box open over it; F1's
// box minimised by the desktop takes the window with it or stays (no window
// left on the screen that takes no input), and activating the window brings
// the box back in front; a run converts, Esc on a list open during it closes
// only the list, and Esc ends the program.
TEST_P(KavroOnUserDesktop, DialogsOpenOverTheWindowAMinimisedBoxLeavesNoDeadWindowAndARunEndsOnEsc)
{
    const std::vector<std::string> wavs = WriteWavs({ { "rovid.wav", 44100 }, { "hosszu.wav", 44100 * 300 } });
    ASSERT_NO_FATAL_FAILURE(StartKavro());
    ASSERT_NO_FATAL_FAILURE(WaitForWindows("the main window alone and active",
                                           [](const QJsonArray& w) { return w.size() == 1 && Active(Titled(w, kCaption)); }));

    // The file selection, over the window.
    ASSERT_NO_FATAL_FAILURE(ChooseFiles(QStringLiteral("\"rovid.wav\" \"hosszu.wav\""), [&] {
        QJsonArray w;
        ASSERT_NO_FATAL_FAILURE(WaitForWindows(
            "a second window active: the file selection",
            [](const QJsonArray& w) { return w.size() == 2 && !Active(Titled(w, kCaption)); }, &w));
        User().StillScreenshot(Shot("2-file-selection.png"));
        for (const QJsonValue& selection : w)
            if (selection[QStringLiteral("title")].toString() != kCaption)
                ExpectOver(selection.toObject(), Titled(w, kCaption));
    }));

    // F1's box, over the window.
    const QString box = QStringLiteral("kavro");
    User().Key(QStringLiteral("F1"));
    QJsonArray windows;
    ASSERT_NO_FATAL_FAILURE(WaitForWindows("F1's box active", [&](const QJsonArray& w) { return Active(Titled(w, box)); }, &windows));
    // With KAVRO_PICTURES set to a folder the whole screen is kept there
    // too (scripts/pictures uses GNOME's for docs/).
    const QImage shot = User().StillScreenshot(Shot("3-box.png"));
    if (const QString folder = qEnvironmentVariable("KAVRO_PICTURES"); !folder.isEmpty()) {
        EXPECT_TRUE(shot.save(folder + QStringLiteral("/help-%1.png").arg(m_userDesktop.Name()), "PNG"));
    }
    ExpectOver(Titled(windows, box), Titled(windows, kCaption));

    // Minimised, the box takes the window with it, or it stays.
    m_userDesktop.Minimize(box);
    ASSERT_NO_FATAL_FAILURE(
        WaitForWindows("the box and the window minimised together, or the box still shown", [&](const QJsonArray& w) {
            const QJsonObject b = Titled(w, box), m = Titled(w, kCaption);
            return !b.isEmpty() && !m.isEmpty() && Minimized(b) == Minimized(m);
        }));
    User().StillScreenshot(Shot("4-box-minimised.png"));
    // Activating the window brings both back, the box in front.
    m_userDesktop.Activate(kCaption);
    ASSERT_NO_FATAL_FAILURE(WaitForWindows("both shown, the box active", [&](const QJsonArray& w) {
        const QJsonObject b = Titled(w, box), m = Titled(w, kCaption);
        return !b.isEmpty() && !Minimized(b) && !Minimized(m) && Active(b);
    }));
    User().Key(QStringLiteral("Return"));
    ASSERT_NO_FATAL_FAILURE(WaitUntilMainWindowAlone());

    // On GNOME the list opens with Alt+Down, as on weston.
    if (GetParam() == UserDesktop::Kind::GnomeShell) {
        ASSERT_NO_FATAL_FAILURE(RunCloseAListAndEndWithEsc(wavs));
        return;
    }
    // On KWin by a click: KWin closes a list opened from the keyboard at
    // once when the program has had no click (its grab of the input wants
    // one), and did so on a loaded machine after a click too.
    // The list lies where the template puts it in the window's inside.
    ASSERT_NO_FATAL_FAILURE(RunCloseAListAndEndWithEsc(wavs, [&] {
        const QRect inside = Frame(Titled(ProgramWindows(m_userDesktop.Windows()), kCaption), "client");
        // The template gives a combo box the height of its open list; the
        // closed box stands in the buttons' row.
        User().Click(QPoint(MainControlRect(inside, IDC_BITRATE).center().x(), MainControlRect(inside, IDOK).center().y()));
    }));
}

INSTANTIATE_TEST_SUITE_P(, KavroOnUserDesktop, ::testing::Values(UserDesktop::Kind::GnomeShell, UserDesktop::Kind::KWin),
                         [](const ::testing::TestParamInfo<UserDesktop::Kind>& info) {
                             return info.param == UserDesktop::Kind::GnomeShell ? "GnomeShell" : "KWin";
                         });

} // namespace
