// The real kavro executable used as a person would, on an X display of the
// test's own (Xvfb with a window manager): the window appears with its
// caption, Enter opens the file selection, the folder and the file names are
// typed and confirmed, a click on "Konvertálás" converts the rows into MP3
// files beside the WAV files, a second run replaces them, and Esc ends the
// program with exit code 0. Then the shell's own cases: closing the window
// during a run ends the program at once without leaving a truncated MP3, Esc
// on a list opened during a run closes only the list, a renamed executable
// captions its message boxes (help and the encoder's) with its new name, a
// whole session writes nothing but the MP3 files (the home folder stays as
// it was), at twice the scale the window keeps its
// template's proportions, a screen reader (over AT-SPI) finds the combo
// boxes labelled, hears every status of a run and reads the system menu in
// the user's language, the program installed from its Debian package
// converts as the built one does and purging the package leaves none of its
// files. At 1, 1.5 and 2 times the scale, in Hungarian, long paths convert
// to every outcome, the about and help boxes show, and the window keeps its
// top row when it is dragged small. (Without a display it can reach:
// UnreachableDisplayTest.)
//
// Screenshots of the main steps are taken into a temporary folder
// kavro-e2e-XXXXXX of each test, which a failed test leaves for a look.
// With KAVRO_SCREENSHOT set to a file name, the main
// scenario also writes its last screenshot, cut to the window, there
// (scripts/screenshot uses this for docs/screenshot.png).
// KAVRO_PICTURES likewise keeps the pictures of the scales' scenario
// (scripts/pictures).
#include "DebianPackage.h"
#include "KavroProcess.h"
#include "MainWindowOnScreen.h"
#include "RunProgram.h"
#include "TestFolder.h"
#include "UnixSocket.h"
#include "XSession.h"

#include "afx/core/AfxResource.h"
#include "afx/core/AfxStyles.h"
#include "resource.h"
#include "support/StatusTexts.h"
#include "support/TestFiles.h"
#include "support/WavBuilder.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <locale.h>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#ifndef KAVRO_EXECUTABLE
#error "the build passes the path of the kavro executable"
#endif

namespace fs = std::filesystem;

namespace {


// One WAV file of a scenario: its name, what it holds, its length.
struct WavFile
{
    std::string name;
    WavDescription desc;
    int frames;
    double frequency;
};

// The main window's client size in pixels as its template gives it: dialog
// units times the dialog font's base units (the average width of the 52
// letters / 4, the font's height / 8), rounded as Win32's MulDiv rounds. The
// template's "MS Sans Serif" is not installed, so the font is the default
// sans font at the template's size, as the program takes it.
QSize TemplateSizeAtItsFont()
{
    const AfxDlgTemplate& t = MainTemplate();
    QFont font = QApplication::font();
    font.setPointSize(t.pointSize);
    const QFontMetrics metrics(font);
    const int baseX = (metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) + 26) / 52;
    const int baseY = metrics.height();
    auto mulDiv = [](int a, int b, int c) { return (a * b + c / 2) / c; };
    return QSize(mulDiv(t.cx, baseX, 4), mulDiv(t.cy, baseY, 8));
}

// Everything the scenarios share: the display, the program, the WAV folder
// and the screenshots.
class KavroOnDesktop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString missing = XSession::MissingProgram();
        if (missing.isEmpty() && !HaveProgram(QStringLiteral("mpg123")))
            missing = QStringLiteral("mpg123");
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " is not installed (scripts/install-deps installs it)";
        QString error;
        ASSERT_TRUE(m_session.Start(&error, ScreenSize())) << error.toStdString();
        m_env = m_session.Environment();

        m_shots = MakeTestFolder("kavro-e2e");
        ASSERT_FALSE(m_shots.empty());
        m_startDir = m_shots / "start";   // where the program is started: not the WAV folder
        fs::create_directories(m_startDir);
    }

    // The screenshots and the program's standard error stay for a look when
    // the test failed; otherwise the folder goes with the test.
    void TearDown() override
    {
        EndTestFolder(m_shots, m_app.get());
    }

    // Writes the WAV files into the builder's folder; returns their paths.
    std::vector<std::string> WriteWavs(const std::vector<WavFile>& files)
    {
        std::vector<std::string> paths;
        for (const WavFile& f : files)
            paths.push_back(m_wavs.Write(f.name, WavBuilder::WithSine(f.desc, Signal(f.frames, f.frequency, 0.5))));
        return paths;
    }

    virtual QSize ScreenSize() const { return QSize(1024, 768); }

    // Starts the program in m_env, with the variables of extra added, and
    // waits for its main window to be up and focused.
    void StartKavro(const QString& executable = QStringLiteral(KAVRO_EXECUTABLE),
                    const QProcessEnvironment& extra = QProcessEnvironment())
    {
        QProcessEnvironment environment = m_env;
        environment.insert(extra);
        m_app = std::make_unique<KavroProcess>(environment, executable, Q(m_startDir.string()),
                                               Q((m_shots / "kavro-stderr.txt").string()));
        ASSERT_TRUE(m_app->Started()) << executable.toStdString();
        m_main = m_session.WaitForWindow(kCaption, kWaitMs);
        ASSERT_NE(m_main, 0u) << "no window captioned " << kCaption.toStdString();
        ASSERT_TRUE(m_session.WaitForActive(m_main, kWaitMs)) << "waited for the main window to be active";
    }

    QString Shot(const char* name) const
    {
        return Q((m_shots / name).string());
    }

    // Enter on the main window opens the file selection ("Kiválasztás" is
    // the default button and has the focus), or a click on "Kiválasztás"
    // (once another button has the focus, Enter presses that one); the
    // folder typed into the file-name field and Enter go there (an empty one:
    // the selection opens in its folder already), the quoted names and Enter
    // confirm.
    enum class Open { ByEnter, ByClick };
    void ChooseFiles(const std::string& folder, const QString& names, Open open = Open::ByEnter)
    {
        XWindow dialog = 0;
        ASSERT_NO_FATAL_FAILURE(OpenFileSelection(&dialog, open));
        if (!folder.empty()) {
            m_session.Type(Q(folder));
            m_session.Key(QStringLiteral("Return"));
        }
        // The names may be typed before the folder is listed: the program
        // takes them in the order typed all the same.
        m_session.StillScreenshot(Shot("2-file-dialog.png"));
        m_session.Type(names);
        m_session.Screenshot(Shot("2-names-typed.png"));
        m_session.Key(QStringLiteral("Return"));
        ASSERT_NO_FATAL_FAILURE(WaitUntilClosed(dialog));
    }

    // Opens the file selection by Enter on the main window, or by a click on
    // "Kiválasztás"; *pDialog is its window, active.
    void OpenFileSelection(XWindow* pDialog, Open open = Open::ByEnter)
    {
        ASSERT_TRUE(m_session.WaitForActive(m_main, kWaitMs)) << "waited for the main window to be active";
        if (open == Open::ByEnter)
            m_session.Key(QStringLiteral("Return"));
        else
            m_session.Click(ControlRect(IDOK).center());
        const XWindow dialog = WaitForSecondWindow(m_session, m_app->Pid(), m_main);
        ASSERT_NE(dialog, 0u) << "no file selection opened";
        ASSERT_TRUE(m_session.WaitForActive(dialog, kWaitMs)) << "waited for the file selection to be active";
        *pDialog = dialog;
    }

    // Waits until the file selection's window is gone and the main window
    // is active again.
    void WaitUntilClosed(XWindow dialog)
    {
        ASSERT_TRUE(XSession::WaitUntil(
            [&] {
                const std::vector<XWindow> windows = m_session.WindowsOf(m_app->Pid());
                return std::find(windows.begin(), windows.end(), dialog) == windows.end();
            },
            kWaitMs))
            << "the file selection stayed open";
        ASSERT_TRUE(m_session.WaitForActive(m_main, kWaitMs))
            << "waited for the main window to be active again after the file selection";
    }

    // Where a control of the main window lies on the screen (the window is
    // shown at its template's size).
    QRect ControlRect(int id) const
    {
        return MainControlRect(m_session.ClientGeometry(m_main), id);
    }

    void ClickConvert()
    {
        ASSERT_TRUE(m_session.WaitForActive(m_main, kWaitMs)) << "waited for the main window to be active before the click";
        m_session.Click(ControlRect(IDC_CONVERT).center());
    }

    // A point of the window's own background: the margin below the list.
    QPoint BackgroundPoint() const
    {
        const AfxDlgTemplate& t = MainTemplate();
        const AfxDlgItem& list = MainItem(IDC_FILE_LIST);
        const QRect client = m_session.ClientGeometry(m_main);
        const double below = (list.y + list.cy + t.cy) / 2.0;
        return QPoint(client.center().x(), client.y() + static_cast<int>(below * client.height() / t.cy));
    }

    // The list control's part of a screenshot.
    QImage ListPart(const QImage& screen) const
    {
        return screen.copy(ControlRect(IDC_FILE_LIST));
    }

    // The list's status column and the free space right of it, below the
    // header's top: column 0 takes 5/8 of the list at first.
    QImage StatusPart(const QImage& screen) const
    {
        const QRect list = ControlRect(IDC_FILE_LIST);
        return screen.copy(list.adjusted(list.width() * 5 / 8 + 2, 2, -2, -2));
    }

    // A run has ended once each MP3 file satisfies written and the worker
    // thread that wrote them is gone. (The toolkit's own threads come and
    // go: counting all threads would take one of those for the worker.)
    bool WaitForRunEnd(const std::vector<std::string>& wavs, const std::function<bool(const std::string&)>& written)
    {
        return XSession::WaitUntil(
            [&] {
                for (const std::string& wav : wavs)
                    if (!written(Mp3Beside(wav)))
                        return false;
                return m_app->WorkerCount() == 0;
            },
            kWaitMs * 5);
    }

    // Esc on the main window ends the program with exit code 0.
    void CloseWithEsc()
    {
        ASSERT_TRUE(m_session.WaitForActive(m_main, kWaitMs)) << "waited for the main window to be active before Esc";
        m_session.Key(QStringLiteral("Escape"));
        ASSERT_TRUE(m_app->WaitForExit(kWaitMs)) << "the program still runs after Esc; its threads:\n" << m_app->Threads();
        EXPECT_EQ(m_app->ExitCode(), 0);
    }

    XSession m_session;
    QProcessEnvironment m_env;   // the program's: the session's, and what a test adds
    WavBuilder m_wavs;
    fs::path m_shots;
    fs::path m_startDir;
    std::unique_ptr<KavroProcess> m_app;
    XWindow m_main = 0;
};

TEST_F(KavroOnDesktop, ConvertsTheChosenFilesBesideThemAndAgainOverTheSameList)
{
    const std::vector<WavFile> files = {
        { "tavaszi-szel.wav", WavDescription().Channels(2).Bits(16), 132300, 440.0 },
        { "esti-dal.wav", WavDescription().Channels(1).Bits(24), 88200, 660.0 },
        { "ebredes.wav", WavDescription().Channels(2).Tag(WAVE_FORMAT_IEEE_FLOAT).Bits(32), 110250, 330.0 },
    };
    const std::vector<std::string> wavs = WriteWavs(files);

    ASSERT_NO_FATAL_FAILURE(StartKavro());
    const QRect frame = m_session.FrameGeometry(m_main);
    EXPECT_GT(frame.height(), m_session.ClientGeometry(m_main).height()) << "the window manager gave it no title bar";
    const QSize client = m_session.ClientGeometry(m_main).size();
    const QSize expected = TemplateSizeAtItsFont();
    EXPECT_EQ(std::make_pair(client.width(), client.height()), std::make_pair(expected.width(), expected.height()))
        << "the window is not the size its template gives at its font";
    const QImage empty = m_session.StillScreenshot(Shot("1-start.png"));

    ASSERT_NO_FATAL_FAILURE(ChooseFiles(m_wavs.Dir(), QStringLiteral("\"tavaszi-szel.wav\" \"esti-dal.wav\" \"ebredes.wav\"")));
    const QImage listed = m_session.StillScreenshot(Shot("3-rows.png"));
    EXPECT_NE(ListPart(listed), ListPart(empty)) << "no rows appeared in the list";
    for (const std::string& wav : wavs)
        ASSERT_FALSE(fs::exists(Mp3Beside(wav)));

    // First run.
    ASSERT_NO_FATAL_FAILURE(ClickConvert());
    ASSERT_TRUE(WaitForRunEnd(wavs, [](const std::string& mp3) { return fs::exists(mp3); }))
        << "the run did not end with an MP3 beside every WAV file";
    const QImage done = m_session.StillScreenshot(Shot("4-converted.png"));
    EXPECT_NE(ListPart(done), ListPart(listed)) << "the status column did not change";
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(DecodedFrames(Mp3Beside(wavs[i])), files[i].frames) << Mp3Beside(wavs[i]);

    // Second run over the same list: the MP3 files, spoilt and dated back
    // meanwhile, are written anew.
    const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    for (const std::string& wav : wavs) {
        std::ofstream(Mp3Beside(wav), std::ios::trunc) << "not an MP3 file";
        fs::last_write_time(Mp3Beside(wav), longAgo);
    }
    ASSERT_NO_FATAL_FAILURE(ClickConvert());
    ASSERT_TRUE(WaitForRunEnd(wavs, [&](const std::string& mp3) { return fs::last_write_time(mp3) > longAgo; }))
        << "the second run did not write every MP3 file again";
    const QImage again = m_session.StillScreenshot(Shot("5-converted-again.png"));
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(DecodedFrames(Mp3Beside(wavs[i])), files[i].frames) << Mp3Beside(wavs[i]);

    if (const QByteArray target = qgetenv("KAVRO_SCREENSHOT"); !target.isEmpty()) {
        EXPECT_TRUE(again.copy(m_session.FrameGeometry(m_main)).save(QString::fromLocal8Bit(target), "PNG"))
            << target.constData();
    }

    ASSERT_NO_FATAL_FAILURE(CloseWithEsc());
}

// A selection confirmed while a long file is being converted: that file is
// finished, but none of its texts reach the rows that now hold other files,
// and those are not converted by that run, which counted one row. The next
// run converts them. The folder's long name is shortened in the middle of
// each row, so that every file name shows.
TEST_F(KavroOnDesktop, ASelectionDuringARunGetsNoStatusOfTheFileInProgress)
{
    // The program starts in the folder, where the selection opens, so its
    // name is not typed: xdotool drops accented letters now and then.
    const std::string subfolder = "Bartók Béla - Gyermekeknek/CD 1/";
    const std::vector<WavFile> files = {
        { subfolder + "01 - Allegro.wav", WavDescription().Channels(2).Bits(16), 44100 * 300, 440.0 },
        { subfolder + "02 - Andante.wav", WavDescription().Channels(2).Bits(16), 44100, 330.0 },
        { subfolder + "03 - Lento.wav", WavDescription().Channels(2).Bits(16), 44100, 550.0 },
        { subfolder + "04 - Presto.wav", WavDescription().Channels(2).Bits(16), 44100, 660.0 },
    };
    fs::create_directories(m_wavs.Dir() + "/" + subfolder);
    const std::vector<std::string> wavs = WriteWavs(files);
    const std::vector<std::string> chosen(wavs.begin() + 1, wavs.end());
    m_startDir = m_wavs.Dir() + "/" + subfolder;

    ASSERT_NO_FATAL_FAILURE(StartKavro());
    ASSERT_NO_FATAL_FAILURE(ChooseFiles("", QStringLiteral("01 - Allegro.wav")));
    const QImage listed = m_session.StillScreenshot(Shot("3-listed.png"));
    ASSERT_NO_FATAL_FAILURE(ClickConvert());
    ASSERT_TRUE(XSession::WaitUntil([&] { return m_app->WorkerCount() == 1; }, kWaitMs)) << "no run started";

    ASSERT_NO_FATAL_FAILURE(
        ChooseFiles("", QStringLiteral("\"02 - Andante.wav\" \"03 - Lento.wav\" \"04 - Presto.wav\""), Open::ByClick));
    ASSERT_EQ(m_app->WorkerCount(), 1) << "the run ended before the selection; the test needs a longer file";
    // The status cells stay as empty as before the run: while it goes on
    // (a status would keep changing, so the screen would not stand still for
    // the second given) and once it has ended.
    const QImage selected = m_session.StillScreenshot(Shot("4-selected-during-run.png"), 1000);
    EXPECT_TRUE(StatusPart(selected) == StatusPart(listed)) << "a row of the new selection shows a status during the run";
    ASSERT_TRUE(XSession::WaitUntil([&] { return m_app->WorkerCount() == 0; }, kWaitMs * 5)) << "the run did not end";
    const QImage ended = m_session.StillScreenshot(Shot("5-run-ended.png"));
    EXPECT_TRUE(StatusPart(ended) == StatusPart(listed)) << "a row of the new selection got a status";
    EXPECT_EQ(DecodedFrames(Mp3Beside(wavs[0])), files[0].frames) << "the file in progress was finished";
    for (const std::string& wav : chosen)
        EXPECT_FALSE(fs::exists(Mp3Beside(wav))) << Mp3Beside(wav);

    ASSERT_NO_FATAL_FAILURE(ClickConvert());
    ASSERT_TRUE(XSession::WaitUntil(
        [&] {
            return std::all_of(chosen.begin(), chosen.end(), [](const std::string& wav) { return fs::exists(Mp3Beside(wav)); })
                && m_app->WorkerCount() == 0;
        },
        kWaitMs))
        << "the next run did not convert the selection";
    const QImage converted = m_session.StillScreenshot(Shot("6-converted.png"));
    EXPECT_TRUE(StatusPart(converted) != StatusPart(ended)) << "the status column did not change";
    for (size_t i = 1; i < files.size(); ++i)
        EXPECT_EQ(DecodedFrames(Mp3Beside(wavs[i])), files[i].frames) << Mp3Beside(wavs[i]);
    ASSERT_NO_FATAL_FAILURE(CloseWithEsc());
}

// How the window is closed during a run: Esc, or the window manager's close
// command (Alt+F4 in openbox, the same request its close box sends).
struct CloseWay
{
    const char* name;
    const char* keys;
};

void PrintTo(const CloseWay& way, std::ostream* os)
{
    *os << way.keys;
}

class ClosingDuringARun : public KavroOnDesktop, public ::testing::WithParamInterface<CloseWay>
{
};

TEST_P(ClosingDuringARun, EndsTheProgramAtOnceAndLeavesNoTruncatedMp3)
{
    // A short file that is done before the window closes, then one long
    // enough to be in the middle of its encoding when it does.
    const std::vector<WavFile> files = {
        { "rovid.wav", WavDescription().Channels(2).Bits(16), 44100, 440.0 },
        { "hosszu.wav", WavDescription().Channels(2).Bits(16), 44100 * 300, 550.0 },
    };
    const std::vector<std::string> wavs = WriteWavs(files);
    ASSERT_NO_FATAL_FAILURE(StartKavro());
    ASSERT_NO_FATAL_FAILURE(ChooseFiles(m_wavs.Dir(), QStringLiteral("\"rovid.wav\" \"hosszu.wav\"")));

    ASSERT_NO_FATAL_FAILURE(ClickConvert());
    // The long file's MP3 has no name while it is encoded; the short one's
    // MP3, and the program reading well into the long WAV file, tell that
    // it is under way (the file dialog may have read its first bytes).
    ASSERT_TRUE(XSession::WaitUntil(
        [&] { return fs::exists(Mp3Beside(wavs[0])) && m_app->OpenFileOffset(fs::canonical(wavs[1])) > (1 << 20); },
        kWaitMs))
        << "the long file's encoding did not start";
    m_session.Screenshot(Shot("3-during-run.png"));
    ASSERT_EQ(m_app->WorkerCount(), 1) << "the run ended before the window was closed";

    ASSERT_TRUE(m_session.WaitForActive(m_main, kWaitMs)) << "waited for the main window to be active before closing it";
    QElapsedTimer timer;
    timer.start();
    m_session.Key(QString::fromLatin1(GetParam().keys));
    ASSERT_TRUE(m_app->WaitForExit(kWaitMs)) << "the program still runs after the window was closed; its threads:\n" << m_app->Threads();
    std::cout << "ended " << timer.elapsed() << " ms after " << GetParam().keys << std::endl;
    EXPECT_EQ(m_app->ExitCode(), 0);

    // Every MP3 file left is complete; the short one was. Nothing else is
    // left in the folder.
    EXPECT_TRUE(fs::exists(Mp3Beside(wavs[0])));
    std::vector<std::string> expected = { "hosszu.wav", "rovid.mp3", "rovid.wav" };
    for (size_t i = 0; i < files.size(); ++i) {
        if (fs::exists(Mp3Beside(wavs[i]))) {
            EXPECT_EQ(DecodedFrames(Mp3Beside(wavs[i])), files[i].frames) << Mp3Beside(wavs[i]) << " is truncated";
        }
    }
    if (fs::exists(Mp3Beside(wavs[1])))
        expected.insert(expected.begin(), "hosszu.mp3");
    EXPECT_EQ(FolderEntries(m_wavs.Dir()), expected);
}

INSTANTIATE_TEST_SUITE_P(Ways, ClosingDuringARun,
                         ::testing::Values(CloseWay{ "Esc", "Escape" }, CloseWay{ "CloseCommand", "alt+F4" }),
                         [](const ::testing::TestParamInfo<CloseWay>& info) { return std::string(info.param.name); });

// During a run, a click opens the "Bitráta" list and Esc closes the list
// only: the program goes on, and the file is converted whole. (Wayland,
// where the toolkit hands that Esc on to the window too: WaylandEndToEndTest.)
TEST_F(KavroOnDesktop, EscClosesAListOpenDuringARunAndTheRunGoesOn)
{
    const std::vector<WavFile> files = { { "hosszu.wav", WavDescription().Channels(2).Bits(16), 44100 * 300, 550.0 } };
    const std::vector<std::string> wavs = WriteWavs(files);
    ASSERT_NO_FATAL_FAILURE(StartKavro());
    ASSERT_NO_FATAL_FAILURE(ChooseFiles(m_wavs.Dir(), QStringLiteral("hosszu.wav")));
    ASSERT_NO_FATAL_FAILURE(ClickConvert());
    ASSERT_TRUE(XSession::WaitUntil([&] { return m_app->WorkerCount() == 1; }, kWaitMs)) << "waited for the run to start";

    auto onlyTheMainWindow = [&] { return m_session.WindowsOf(m_app->Pid()) == std::vector<XWindow>{ m_main }; };
    // The template gives a combo box the height of its open list; the
    // closed box stands in the buttons' row.
    m_session.Click(QPoint(ControlRect(IDC_BITRATE).center().x(), ControlRect(IDOK).center().y()));
    ASSERT_TRUE(XSession::WaitUntil([&] { return !onlyTheMainWindow(); }, kWaitMs)) << "waited for the list to open";
    m_session.Screenshot(Shot("3-list-open.png"));
    m_session.Key(QStringLiteral("Escape"));
    ASSERT_TRUE(XSession::WaitUntil(onlyTheMainWindow, kWaitMs)) << "waited for the list to close";
    m_session.Screenshot(Shot("4-list-closed.png"));
    ASSERT_TRUE(m_app->Running()) << "Esc on the open list ended the program";
    ASSERT_EQ(m_app->WorkerCount(), 1) << "the run ended before the list was closed; the test needs a longer file";

    ASSERT_TRUE(XSession::WaitUntil([&] { return fs::exists(Mp3Beside(wavs[0])) && m_app->WorkerCount() == 0; }, kWaitMs * 5))
        << "waited for the run to end with the MP3";
    EXPECT_EQ(DecodedFrames(Mp3Beside(wavs[0])), files[0].frames);
    ASSERT_NO_FATAL_FAILURE(CloseWithEsc());
}

// The executable's file name and the caption its message boxes get.
struct ProgramName
{
    const char* label;
    const char* file;
    const char* caption;
};

void PrintTo(const ProgramName& name, std::ostream* os)
{
    *os << name.file;
}

class RenamedExecutable : public KavroOnDesktop, public ::testing::WithParamInterface<ProgramName>
{
};

// Both kinds of message box the program shows carry the executable's name:
// the help box (F1, which tells the program's name and version), and the
// encoder's report of a fault. Here a LAME preloaded into the program refuses
// the file with a report, since no file makes the real one report anything.
TEST_P(RenamedExecutable, CaptionsItsMessageBoxesWithItsFileName)
{
    const fs::path bin = m_shots / "bin";
    fs::create_directories(bin);
    const fs::path program = bin / GetParam().file;
    fs::copy_file(KAVRO_EXECUTABLE, program);

    const std::vector<std::string> wavs = WriteWavs({ { "csend.wav", WavDescription().Channels(1).Bits(16), 22050, 440.0 } });

    QProcessEnvironment refusing;
    refusing.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KAVRO_REFUSING_ENCODER));
    // In the sanitizer build the preloaded library comes before the
    // sanitizer's runtime, which is fine for this one.
    refusing.insert(QStringLiteral("ASAN_OPTIONS"),
                    qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":verify_asan_link_order=0"));
    ASSERT_NO_FATAL_FAILURE(StartKavro(Q(program.string()), refusing));
    const QString caption = QString::fromUtf8(GetParam().caption);
    // Waits for the box, keeps a picture of it and answers it with Enter.
    auto answerBox = [&](const char* shot) {
        const XWindow box = m_session.WaitForWindow(caption, kWaitMs);
        ASSERT_NE(box, 0u) << "no message box captioned " << GetParam().caption;
        const std::vector<XWindow> own = m_session.WindowsOf(m_app->Pid());
        EXPECT_NE(std::find(own.begin(), own.end(), box), own.end()) << "the box is not the program's";
        ASSERT_TRUE(m_session.WaitForActive(box, kWaitMs)) << "waited for the box to be active";
        m_session.StillScreenshot(Shot(shot));
        m_session.Key(QStringLiteral("Return"));
        ASSERT_TRUE(XSession::WaitUntil([&] { return m_session.FindWindows(caption).empty(); }, kWaitMs))
            << "the box stayed after Enter";
    };

    m_session.Key(QStringLiteral("F1"));
    ASSERT_NO_FATAL_FAILURE(answerBox("1-help.png"));

    ASSERT_NO_FATAL_FAILURE(ChooseFiles(m_wavs.Dir(), QStringLiteral("csend.wav")));
    ASSERT_NO_FATAL_FAILURE(ClickConvert());
    ASSERT_NO_FATAL_FAILURE(answerBox("3-encoder-message.png"));
    ASSERT_TRUE(XSession::WaitUntil([&] { return m_app->WorkerCount() == 0; }, kWaitMs))
        << "the run did not end after the box";
    m_session.StillScreenshot(Shot("4-after-box.png"));
    ASSERT_NO_FATAL_FAILURE(CloseWithEsc());
}

INSTANTIATE_TEST_SUITE_P(Names, RenamedExecutable,
                         ::testing::Values(ProgramName{ "AsBuilt", "kavro", "kavro" },
                                           ProgramName{ "Renamed", "zene-konverter", "zene-konverter" },
                                           ProgramName{ "WithExtension", "átalakító.bin", "átalakító" }),
                         [](const ::testing::TestParamInfo<ProgramName>& info) { return std::string(info.param.label); });

// A minimised modal box does not leave a dead main window: F1's box
// minimised takes the main window with it, and the main window activated
// again (from a taskbar, say) brings the box back in front, active.
TEST_F(KavroOnDesktop, AMinimisedBoxTakesTheMainWindowAlongAndComesBackInFrontOfIt)
{
    ASSERT_NO_FATAL_FAILURE(StartKavro());
    const QString caption = QStringLiteral("kavro");
    m_session.Key(QStringLiteral("F1"));
    const XWindow box = m_session.WaitForWindow(caption, kWaitMs);
    ASSERT_NE(box, 0u) << "no help box";
    ASSERT_TRUE(m_session.WaitForActive(box, kWaitMs)) << "waited for the box to be active";
    const auto xdotool = [&](const char* command, XWindow window) {
        const ProgramResult r = RunProgram(QStringLiteral("xdotool"), { QString::fromLatin1(command), QString::number(window) },
                                           m_session.Environment());
        EXPECT_TRUE(r.Succeeded()) << command << ": " << r.err.constData();
    };

    xdotool("windowminimize", box);
    ASSERT_TRUE(XSession::WaitUntil([&] { return m_session.FindWindows(kCaption).empty() && m_session.FindWindows(caption).empty(); },
                                    kWaitMs))
        << "waited for the box and the main window to leave the screen";
    xdotool("windowactivate", m_main);
    ASSERT_TRUE(m_session.WaitForActive(box, kWaitMs)) << "waited for the box to be back in front, active";
    EXPECT_EQ(m_session.FindWindows(kCaption).size(), 1u) << "the main window is not back";
    m_session.StillScreenshot(Shot("box-back.png"));
    m_session.Key(QStringLiteral("Return"));
    ASSERT_TRUE(XSession::WaitUntil([&] { return m_session.FindWindows(caption).empty(); }, kWaitMs)) << "the box stayed after Enter";
    ASSERT_NO_FATAL_FAILURE(CloseWithEsc());
}

// A whole session writes nothing but the MP3 files: the file selection
// opened and cancelled, opened again and confirmed, a conversion run, Esc.
// The home folder stays as it was, byte for byte (Qt's file dialog keeps its
// history and view in ~/.config/QtProject.conf unless told otherwise), the
// WAV folder gains the MP3 files and nothing else, the folder the program
// was started in stays empty.
using Tree = std::map<std::string, std::string>;

// Every file, folder and link under root: its path below root, and its
// contents, "<folder>" or "-> target".
Tree Snapshot(const fs::path& root)
{
    Tree tree;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
        const std::string path = fs::relative(e.path(), root).string();
        if (e.is_symlink())
            tree[path] = "-> " + fs::read_symlink(e.path()).string();
        else if (e.is_directory())
            tree[path] = "<folder>";
        else
            tree[path] = std::string(std::istreambuf_iterator<char>(std::ifstream(e.path(), std::ios::binary).rdbuf()), {});
    }
    return tree;
}

// What differs between two snapshots: "added", "removed" or "changed" and
// the path, in path order.
std::vector<std::string> Changes(const Tree& before, const Tree& after)
{
    std::vector<std::string> changes;
    for (const auto& [path, contents] : after) {
        auto it = before.find(path);
        if (it == before.end())
            changes.push_back("added " + path);
        else if (it->second != contents)
            changes.push_back("changed " + path);
    }
    for (const auto& entry : before)
        if (!after.count(entry.first))
            changes.push_back("removed " + entry.first);
    std::sort(changes.begin(), changes.end(),
              [](const std::string& a, const std::string& b) { return a.substr(a.find(' ')) < b.substr(b.find(' ')); });
    return changes;
}

std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += "\n  " + line;
    return text;
}

TEST_F(KavroOnDesktop, ASessionWritesNothingButTheMp3Files)
{
    // A home of a desktop user, with a configuration folder of its own; the
    // base folders all follow from HOME.
    const fs::path home = m_shots / "home";
    fs::create_directories(home / ".config");
    fs::create_directories(home / "Zene");
    std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Zene\"\n";
    m_env.insert(QStringLiteral("HOME"), Q(home.string()));
    for (const char* name : { "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME" })
        m_env.remove(QString::fromLatin1(name));

    const std::vector<std::string> wavs = WriteWavs({ { "elso.wav", WavDescription().Channels(2).Bits(16), 44100, 440.0 },
                                                      { "masodik.wav", WavDescription().Channels(1).Bits(16), 22050, 660.0 } });
    const Tree homeBefore = Snapshot(home), wavsBefore = Snapshot(m_wavs.Dir()), startBefore = Snapshot(m_startDir);

    ASSERT_NO_FATAL_FAILURE(StartKavro());
    XWindow dialog = 0;
    ASSERT_NO_FATAL_FAILURE(OpenFileSelection(&dialog));
    m_session.Key(QStringLiteral("Escape"));
    ASSERT_NO_FATAL_FAILURE(WaitUntilClosed(dialog));
    ASSERT_NO_FATAL_FAILURE(ChooseFiles(m_wavs.Dir(), QStringLiteral("\"elso.wav\" \"masodik.wav\"")));
    ASSERT_NO_FATAL_FAILURE(ClickConvert());
    ASSERT_TRUE(WaitForRunEnd(wavs, [](const std::string& mp3) { return fs::exists(mp3); }));
    ASSERT_NO_FATAL_FAILURE(CloseWithEsc());

    const std::vector<std::string> inHome = Changes(homeBefore, Snapshot(home));
    EXPECT_TRUE(inHome.empty()) << "in the home folder:" << Lines(inHome);
    const std::vector<std::string> inWavs = Changes(wavsBefore, Snapshot(m_wavs.Dir()));
    EXPECT_EQ(inWavs, (std::vector<std::string>{ "added elso.mp3", "added masodik.mp3" })) << Lines(inWavs);
    const std::vector<std::string> inStart = Changes(startBefore, Snapshot(m_startDir));
    EXPECT_TRUE(inStart.empty()) << "in the start folder:" << Lines(inStart);
    // Nor does keeping the toolkit from writing its settings cost a warning.
    EXPECT_TRUE(m_app->ErrorOutput().isEmpty()) << m_app->ErrorOutput().toStdString();
}

// At twice the scale (QT_SCALE_FACTOR=2, as on a screen of twice the
// density) the window is its template at its font, twice as large on the
// screen: the same proportions. (That its texts fit is checked in the
// window tests, run at this scale too.) Its picture is kept.
class KavroAtScaleFactorTwo : public KavroOnDesktop
{
protected:
    QSize ScreenSize() const override { return QSize(2560, 1600); }
};

TEST_F(KavroAtScaleFactorTwo, TheWindowIsItsTemplateTwiceAsLarge)
{
    m_env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    ASSERT_NO_FATAL_FAILURE(StartKavro());
    const QSize client = m_session.ClientGeometry(m_main).size();
    const QSize expected = TemplateSizeAtItsFont() * 2;
    EXPECT_EQ(std::make_pair(client.width(), client.height()), std::make_pair(expected.width(), expected.height()));
    const QImage shot = m_session.StillScreenshot(Shot("1-start.png"));
    EXPECT_TRUE(shot.copy(m_session.FrameGeometry(m_main)).save(Shot("window.png"), "PNG"));
    ASSERT_NO_FATAL_FAILURE(CloseWithEsc());
}

// In Hungarian at 1, 1.5 and 2 times the scale, on a 1920 x 1080 screen: five
// files of one long folder are converted to every outcome, the about box and
// the help box (F1) are opened, and the window is dragged as small as it
// goes, which the window manager stops at the window's top row. A picture is
// taken at each step; with KAVRO_PICTURES set to a folder they are kept
// there, cut to their windows (scripts/pictures uses this for docs/).
class KavroAtScale : public KavroOnDesktop, public ::testing::WithParamInterface<double>
{
protected:
    QSize ScreenSize() const override { return QSize(1920, 1080); }

    // A still screenshot named name-<scale>.png, and its window's part among
    // the pictures.
    void Picture(const char* name, XWindow window)
    {
        const QString file = QStringLiteral("%1-%2.png").arg(QString::fromLatin1(name)).arg(GetParam());
        const QImage shot = m_session.StillScreenshot(Shot(file.toUtf8().constData()));
        if (const QString folder = qEnvironmentVariable("KAVRO_PICTURES"); !folder.isEmpty()) {
            EXPECT_TRUE(shot.copy(m_session.FrameGeometry(window)).save(folder + u'/' + file, "PNG")) << file.toStdString();
        }
    }

    // The window captioned caption other than the main window (a box the
    // program opened), once it is up and active.
    XWindow WaitForBox(const QString& caption)
    {
        XWindow box = 0;
        EXPECT_TRUE(XSession::WaitUntil(
            [&] {
                for (XWindow w : m_session.FindWindows(caption))
                    if (w != m_main)
                        box = w;
                return box != 0;
            },
            kWaitMs))
            << "no box captioned " << caption.toStdString();
        if (box) {
            EXPECT_TRUE(m_session.WaitForActive(box, kWaitMs));
        }
        return box;
    }
};

TEST_P(KavroAtScale, ConvertsLongPathsToEveryOutcomeAndKeepsItsTopRowWhole)
{
    // The program starts in the folder, where the selection opens, so only
    // the (plain) file names are typed.
    const std::string folder = "Bartók Béla - Concerto zenekarra, Sz. 116 (1943)/"
                               "Budapesti Fesztiválzenekar, vezényel Fischer Iván - 1996/";
    const WavDescription stereo = WavDescription().Channels(2).Bits(16);
    const std::vector<WavFile> files = {
        { folder + "1 - Introduzione. Andante non troppo - Allegro vivace.wav", stereo, 22050, 440.0 },
        { folder + "2 - Giuoco delle coppie. Allegro scherzando.wav", stereo, 3000, 440.0 },
        { folder + "3 - Elegia. Andante non troppo.wav", stereo.Rate(0x80000000u), 3000, 440.0 },
        { folder + "4 - Intermezzo interrotto. Allegretto.wav", stereo, 3000, 440.0 },
        { folder + "5 - Finale. Pesante - Presto.wav", stereo, 22050, 660.0 },
    };
    fs::create_directories(m_wavs.Dir() + "/" + folder);
    const std::vector<std::string> wavs = WriteWavs(files);
    std::ofstream(wavs[1], std::ios::trunc) << "not a WAV file";   // "Wav fájl probléma :-("
    // wavs[2]: a rate the encoder refuses ("Mp3 készítési probléma :-(")
    fs::create_directory(Mp3Beside(wavs[3]));                     // "Mp3 fájl létrehozás probléma."
    m_startDir = m_wavs.Dir() + "/" + folder;

    const double scale = GetParam();
    m_env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANGUAGE" })
        m_env.remove(QString::fromLatin1(name));
    m_env.insert(QStringLiteral("LANG"), QStringLiteral("hu_HU.UTF-8"));
    ASSERT_NO_FATAL_FAILURE(StartKavro());
    const QSize opened = m_session.ClientGeometry(m_main).size();

    QString names;
    for (const std::string& wav : wavs)
        names += QStringLiteral("\"%1\" ").arg(Q(fs::path(wav).filename().string()));
    ASSERT_NO_FATAL_FAILURE(ChooseFiles("", names.trimmed()));
    ASSERT_NO_FATAL_FAILURE(ClickConvert());
    ASSERT_TRUE(XSession::WaitUntil([&] { return fs::exists(Mp3Beside(wavs[4])) && m_app->WorkerCount() == 0; }, kWaitMs))
        << "the run did not end";
    for (size_t i : { 0, 4 })
        EXPECT_EQ(DecodedFrames(Mp3Beside(wavs[i])), files[i].frames) << Mp3Beside(wavs[i]);
    for (size_t i : { 1, 2 })
        EXPECT_FALSE(fs::exists(Mp3Beside(wavs[i]))) << Mp3Beside(wavs[i]);
    EXPECT_TRUE(fs::is_directory(Mp3Beside(wavs[3])));
    Picture("window", m_main);

    // The about box: the system menu's last item (a right-click on the
    // window's background); its icon is drawn at the scale.
    m_session.Click(BackgroundPoint(), 3);
    ASSERT_TRUE(XSession::WaitUntil([&] { return m_session.WindowsOf(m_app->Pid()).size() > 1; }, kWaitMs))
        << "no system menu";
    m_session.Key(QStringLiteral("Up"));
    m_session.Key(QStringLiteral("Return"));
    const XWindow about = WaitForBox(kCaption);
    ASSERT_NE(about, 0u) << "no about box";
    Picture("about", about);
    m_session.Key(QStringLiteral("Return"));
    ASSERT_TRUE(XSession::WaitUntil([&] { return m_session.FindWindows(kCaption).size() == 1; }, kWaitMs))
        << "waited for the about box to close";

    // F1: the help box, captioned with the program's file name.
    ASSERT_TRUE(m_session.WaitForActive(m_main, kWaitMs)) << "waited for the main window to be active before F1";
    m_session.Key(QStringLiteral("F1"));
    const XWindow help = WaitForBox(QStringLiteral("kavro"));
    ASSERT_NE(help, 0u) << "no help box";
    Picture("help", help);
    m_session.Key(QStringLiteral("Return"));
    ASSERT_TRUE(XSession::WaitUntil([&] { return m_session.FindWindows(QStringLiteral("kavro")).empty(); }, kWaitMs))
        << "waited for the help box to close";

    // Dragged as small as it goes, the window keeps its template's width
    // (its top row spans it, margins included) and gives up only height.
    m_session.ResizeWindow(m_main, QSize(10, 10));
    QSize smallest = opened;
    ASSERT_TRUE(XSession::WaitUntil(
        [&] {
            const QSize now = m_session.ClientGeometry(m_main).size();
            const bool still = now == smallest;
            smallest = now;
            return still && now != opened;
        },
        kWaitMs))
        << "the window did not get smaller";
    EXPECT_GE(smallest.width(), static_cast<int>(TemplateSizeAtItsFont().width() * scale));
    EXPECT_GT(smallest.height(), opened.height() / 4);
    Picture("smallest", m_main);
    ASSERT_NO_FATAL_FAILURE(CloseWithEsc());
}

INSTANTIATE_TEST_SUITE_P(Scales, KavroAtScale, ::testing::Values(1.0, 1.5, 2.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return "Times" + std::to_string(static_cast<int>(info.param * 10));
                         });

// What a screen reader gets: the session's accessibility bus up, the program
// told to use it (as a desktop with a screen reader running tells it), and
// tests/app/atspi_probe.py reading the program over AT-SPI with the library
// screen readers use.
const QString kPython = QStringLiteral("/usr/bin/python3");   // python3-gi is the system Python's
const QString kProbe = QStringLiteral(KAVRO_SOURCE_DIR "/tests/app/atspi_probe.py");

std::vector<QJsonObject> JsonLines(const QByteArray& text)
{
    std::vector<QJsonObject> lines;
    for (const QByteArray& line : text.split('\n'))
        if (!line.isEmpty())
            lines.push_back(QJsonDocument::fromJson(line).object());
    return lines;
}

// The probe listening in the background ("menu", "names"): ready once it
// says so; its lines are read as they come.
class Listener
{
public:
    Listener(const QProcessEnvironment& env, const char* command, qint64 pid)
    {
        m_probe.setProcessEnvironment(env);
        m_probe.start(kPython, { kProbe, QString::fromLatin1(command), QString::number(pid) });
    }
    ~Listener()
    {
        if (m_probe.state() != QProcess::NotRunning) {
            m_probe.kill();
            m_probe.waitForFinished(5000);
        }
    }

    bool WaitReady()
    {
        return XSession::WaitUntil([this] { return Read().contains("{\"ready\": true}\n"); }, kWaitMs);
    }
    // Its lines so far, but the "ready" line.
    std::vector<QJsonObject> Lines()
    {
        std::vector<QJsonObject> lines = JsonLines(Read());
        lines.erase(std::remove_if(lines.begin(), lines.end(), [](const QJsonObject& o) { return o.contains(QStringLiteral("ready")); }),
                    lines.end());
        return lines;
    }
    // Closes its standard input, which ends a "names" probe, and waits for its end.
    bool Finish()
    {
        m_probe.closeWriteChannel();
        return XSession::WaitUntil([this] { Read(); return m_probe.state() == QProcess::NotRunning; }, kWaitMs);
    }
    QByteArray Errors() const { return m_errors; }

private:
    const QByteArray& Read()
    {
        m_probe.waitForReadyRead(10);
        m_out += m_probe.readAllStandardOutput();
        m_errors += m_probe.readAllStandardError();
        return m_out;
    }

    QProcess m_probe;
    QByteArray m_out, m_errors;
};

class KavroWithScreenReader : public KavroOnDesktop
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(KavroOnDesktop::SetUp());
        if (IsSkipped())
            return;
        if (XSession::AccessibilityBusLauncher().isEmpty() || !RunProgram(kPython, { kProbe, QStringLiteral("check") }).Succeeded())
            GTEST_SKIP() << "AT-SPI is not installed for Python (scripts/install-deps installs at-spi2-core, python3-gi "
                            "and gir1.2-atspi-2.0)";
        QString error;
        ASSERT_TRUE(m_session.StartAccessibilityBus(&error)) << error.toStdString();
        m_env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    }

    // What the probe prints for a command that ends by itself.
    std::vector<QJsonObject> Probe(const char* command)
    {
        const ProgramResult r = RunProgram(kPython, { kProbe, QString::fromLatin1(command), QString::number(m_app->Pid()) }, m_env);
        EXPECT_TRUE(r.Succeeded()) << r.err.constData();
        return JsonLines(r.out);
    }
};

std::string Text(const QJsonValue& value)
{
    return value.toString().toStdString();
}

// Each combo box is labelled by the text before it (its name is its value,
// as Qt names a combo box on Linux), and nothing else is labelled. A
// conversion run's statuses arrive as name changes of their rows' status
// cells: rising percentages, then "Kész.", one row after the other. (A row's
// "Kész." comes once its MP3 is on the disk, which the worker does while the
// next row encodes: it may be heard after the next row's first percentages.)
TEST_F(KavroWithScreenReader, FindsTheComboLabelsAndHearsEveryStatusOfARun)
{
    const std::vector<std::string> wavs = WriteWavs({ { "elso.wav", WavDescription().Channels(2).Bits(16), 44100 * 20, 440.0 },
                                                      { "masodik.wav", WavDescription().Channels(2).Bits(16), 44100 * 20, 550.0 } });
    ASSERT_NO_FATAL_FAILURE(StartKavro());

    std::vector<std::string> labelled;
    std::cout << "combo boxes and labels as read over AT-SPI:" << std::endl;
    for (const QJsonObject& o : Probe("controls")) {
        std::string by;
        for (const QJsonValue& label : o[QStringLiteral("labelledBy")].toArray())
            by += (by.empty() ? "" : ", ") + Text(label);
        const std::string role = Text(o[QStringLiteral("role")]);
        const std::string line = role + " \"" + Text(o[QStringLiteral("name")]) + "\"" + (by.empty() ? "" : " labelled by " + by);
        if (role == "combo box" || role == "label")
            std::cout << "  " << line << std::endl;
        if (role == "combo box" || !by.empty())
            labelled.push_back(line);
    }
    EXPECT_EQ(labelled, (std::vector<std::string>{ "combo box \"192k\" labelled by Bitráta:",
                                                   "combo box \"magas\" labelled by Minöség:" }));

    ASSERT_NO_FATAL_FAILURE(ChooseFiles(m_wavs.Dir(), QStringLiteral("\"elso.wav\" \"masodik.wav\"")));
    Listener names(m_env, "names", m_app->Pid());
    ASSERT_TRUE(names.WaitReady()) << names.Errors().constData();
    ASSERT_NO_FATAL_FAILURE(ClickConvert());
    ASSERT_TRUE(WaitForRunEnd(wavs, [](const std::string& mp3) { return fs::exists(mp3); }));
    // The last status reaches the probe a moment after the run.
    const bool lastHeard = XSession::WaitUntil(
        [&] {
            const std::vector<QJsonObject> lines = names.Lines();
            return std::any_of(lines.begin(), lines.end(), [](const QJsonObject& o) {
                return o[QStringLiteral("row")].toInt() == 1 && Text(o[QStringLiteral("name")]) == kDone;
            });
        },
        kWaitMs);
    EXPECT_TRUE(lastHeard) << "the last row's \"Kész.\" was not heard";
    ASSERT_TRUE(names.Finish()) << names.Errors().constData();

    std::map<int, std::vector<std::string>> heard;   // row -> the names heard, in order
    std::vector<int> rows;                           // the row of each percentage heard, in order
    for (const QJsonObject& o : names.Lines()) {
        const int row = o[QStringLiteral("row")].toInt(-1);
        EXPECT_EQ(o[QStringLiteral("column")].toInt(-1), 1) << "a change outside the status column, row " << row;
        heard[row].push_back(Text(o[QStringLiteral("name")]));
        if (Text(o[QStringLiteral("name")]) != kDone)
            rows.push_back(row);
    }
    std::cout << "status cells' name changes heard over AT-SPI:" << std::endl;
    for (const auto& [row, texts] : heard) {
        std::cout << "  row " << row << ", column 1 (" << texts.size() << " events):";
        for (const std::string& text : texts)
            std::cout << " \"" << text << "\"";
        std::cout << std::endl;
    }
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end())) << "the rows' percentages interleave";
    for (int row : { 0, 1 }) {
        const std::vector<std::string>& texts = heard[row];
        ASSERT_FALSE(texts.empty()) << "nothing heard from row " << row;
        EXPECT_EQ(texts.back(), kDone) << "row " << row;
        // A name is read when its event arrives, so a late event may read a
        // later status; the order stays.
        const QRegularExpression percent(QStringLiteral("^ (\\d+)%$"));
        int previous = -1, percentages = 0;
        bool done = false;
        for (const std::string& text : texts) {
            if (text == kDone) {
                done = true;
                continue;
            }
            const QRegularExpressionMatch m = percent.match(Q(text));
            ASSERT_TRUE(m.hasMatch()) << "row " << row << ": \"" << text << "\"";
            EXPECT_FALSE(done) << "row " << row << ": " << text << " after Kész.";
            EXPECT_GE(m.captured(1).toInt(), previous) << "row " << row;
            previous = m.captured(1).toInt();
            ++percentages;
        }
        EXPECT_GT(percentages, 0) << "row " << row << ": no progress heard";
    }
    ASSERT_NO_FATAL_FAILURE(CloseWithEsc());
}

// The system menu's own items (a right-click on the window's background)
// speak the user's language: Qt's translations give them, Hungarian under a
// Hungarian locale, English under C.UTF-8; the program's item follows. A
// disabled item is in brackets, a separator is "-".
struct MenuLanguage
{
    const char* label;
    const char* lang;
    std::vector<std::string> items;
};

void PrintTo(const MenuLanguage& language, std::ostream* os)
{
    *os << language.lang;
}

class SystemMenuLanguage : public KavroWithScreenReader, public ::testing::WithParamInterface<MenuLanguage>
{
};

TEST_P(SystemMenuLanguage, ItsItemsAreQtsOwnTranslations)
{
    const char* lang = GetParam().lang;
    locale_t generated = newlocale(LC_ALL_MASK, lang, nullptr);
    if (!generated)
        GTEST_SKIP() << "the locale " << lang << " is not generated (scripts/install-deps generates hu_HU.UTF-8)";
    freelocale(generated);
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANGUAGE" })
        m_env.remove(QString::fromLatin1(name));
    m_env.insert(QStringLiteral("LANG"), QString::fromLatin1(lang));
    ASSERT_NO_FATAL_FAILURE(StartKavro());

    Listener menu(m_env, "menu", m_app->Pid());
    ASSERT_TRUE(menu.WaitReady()) << menu.Errors().constData();
    m_session.Click(BackgroundPoint(), 3);
    ASSERT_TRUE(menu.Finish()) << "no menu was shown: " << menu.Errors().constData();
    m_session.StillScreenshot(Shot("system-menu.png"));
    std::vector<std::string> items;
    for (const QJsonObject& o : menu.Lines()) {
        const std::string name = Text(o[QStringLiteral("name")]);
        if (Text(o[QStringLiteral("role")]) == "separator")
            items.push_back("-");
        else
            items.push_back(o[QStringLiteral("enabled")].toBool() ? name : "[" + name + "]");
    }
    EXPECT_EQ(items, GetParam().items);

    m_session.Key(QStringLiteral("Escape"));   // the menu
    ASSERT_TRUE(XSession::WaitUntil([&] { return m_session.WindowsOf(m_app->Pid()) == std::vector<XWindow>{ m_main }; },
                                    kWaitMs))
        << "the menu stayed open";
    ASSERT_NO_FATAL_FAILURE(CloseWithEsc());
}

INSTANTIATE_TEST_SUITE_P(
    Locales, SystemMenuLanguage,
    ::testing::Values(MenuLanguage{ "Hungarian", "hu_HU.UTF-8",
                                    { "[Visszaállítás]", "Áthelyezés", "Méret", "Kis méret", "Teljes méret", "-",
                                      "Bezárás\tAlt+F4", "-", "Kavró..." } },
                      MenuLanguage{ "C", "C.UTF-8",
                                    { "[Restore]", "Move", "Size", "Minimize", "Maximize", "-", "Close\tAlt+F4", "-",
                                      "Kavró..." } }),
    [](const ::testing::TestParamInfo<MenuLanguage>& info) { return std::string(info.param.label); });

// The package built from this build folder, installed with apt-get, with
// what it recommends or without. Installing changes the machine, so these
// run only as root; DebianPackage keeps runs from other build folders and
// checkouts apart and purges what an interrupted run left.
class KavroInstalled : public KavroOnDesktop
{
protected:
    static inline const QString kInstalled = QStringLiteral("/usr/bin/kavro");
    static inline const QStringList kRecommended = { QStringLiteral("qt6-wayland"), QStringLiteral("qt6-translations-l10n") };

    // Builds and installs the package; the test is skipped where it cannot be.
    void Install(bool bRecommends)
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "installing the Debian package needs root; run the tests as root to include this one";
        for (const char* tool : { "apt-get", "apt-cache", "dpkg-shlibdeps", "unshare" })
            if (!HaveProgram(QString::fromLatin1(tool)))
                GTEST_SKIP() << tool << " is not installed (scripts/install-deps installs it)";
        QString error;
        ASSERT_TRUE(m_package.Build(Q((m_shots / "deb").string()), &error)) << error.toStdString();
        switch (m_package.Install(&error, bRecommends)) {
        case DebianPackage::InstallResult::Installed:
            break;
        case DebianPackage::InstallResult::NotOurs:
            GTEST_SKIP() << error.toStdString();
        case DebianPackage::InstallResult::Failed:
            FAIL() << error.toStdString();
        }
        ASSERT_TRUE(m_package.InstalledPaths().contains(kInstalled));
    }

    // The program started in a Hungarian session, as its window shows.
    void UseHungarian()
    {
        locale_t generated = newlocale(LC_ALL_MASK, "hu_HU.UTF-8", nullptr);
        if (!generated)
            GTEST_SKIP() << "the locale hu_HU.UTF-8 is not generated (scripts/install-deps generates it)";
        freelocale(generated);
        for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANGUAGE" })
            m_env.remove(QString::fromLatin1(name));
        m_env.insert(QStringLiteral("LANG"), QStringLiteral("hu_HU.UTF-8"));
    }

    // The caption of the file selection, opened by Enter and closed by Esc.
    QString FileSelectionCaption()
    {
        XWindow dialog = 0;
        EXPECT_NO_FATAL_FAILURE(OpenFileSelection(&dialog));
        const QString caption = m_session.WindowName(dialog);
        m_session.StillScreenshot(Shot("2-file-selection.png"));
        m_session.Key(QStringLiteral("Escape"));
        EXPECT_NO_FATAL_FAILURE(WaitUntilClosed(dialog));
        return caption;
    }

    DebianPackage m_package;
};

// Installed with what it recommends (so with Qt's translations), the program
// speaks Hungarian in the file selection too, converts a file as the built
// one does, and purging the package takes every file dpkg listed for it
// (folders that other packages hold stay).
TEST_F(KavroInstalled, RunsInHungarianWithItsRecommendsAndPurgingLeavesNoFileOfIt)
{
    ASSERT_NO_FATAL_FAILURE(UseHungarian());
    ASSERT_NO_FATAL_FAILURE(Install(true));
    if (IsSkipped())
        return;
    for (const QString& recommended : kRecommended)
        EXPECT_EQ(RunProgram(QStringLiteral("dpkg-query"), { QStringLiteral("-W"), QStringLiteral("-f=${db:Status-Status}"), recommended }).out,
                  "installed")
            << recommended.toStdString();
    const QStringList paths = m_package.InstalledPaths();

    const std::vector<WavFile> files = { { "dal.wav", WavDescription().Channels(2).Bits(16), 66150, 440.0 } };
    const std::vector<std::string> wavs = WriteWavs(files);
    ASSERT_NO_FATAL_FAILURE(StartKavro(kInstalled));
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(m_app->Pid()) + "/exe"), kInstalled.toStdString());
    EXPECT_EQ(FileSelectionCaption().toStdString(), "Megnyitás");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(ChooseFiles(m_wavs.Dir(), QStringLiteral("\"dal.wav\"")));
    m_session.StillScreenshot(Shot("3-rows.png"));
    ASSERT_NO_FATAL_FAILURE(ClickConvert());
    ASSERT_TRUE(WaitForRunEnd(wavs, [](const std::string& mp3) { return fs::exists(mp3); }))
        << "the run did not end with an MP3 beside the WAV file";
    m_session.StillScreenshot(Shot("4-converted.png"));
    EXPECT_EQ(DecodedFrames(Mp3Beside(wavs[0])), files[0].frames);
    ASSERT_NO_FATAL_FAILURE(CloseWithEsc());

    QString error;
    ASSERT_TRUE(m_package.Purge(&error)) << error.toStdString();
    const QStringList left = DebianPackage::LeftBehind(paths);
    EXPECT_TRUE(left.isEmpty()) << "left behind: " << left.join(QLatin1Char(' ')).toStdString();
}

// A script that runs program as if the packages were not installed
// (tests/app/without-packages); the program keeps the script's process.
QString WithoutPackages(const QStringList& packages, const QString& program, const fs::path& dir)
{
    const fs::path script = dir / "without-packages.sh";
    std::ofstream(script) << "#!/bin/sh\nexec '" KAVRO_SOURCE_DIR "/tests/app/without-packages' '" << (dir / "without").string()
                          << "' '" << program.toStdString() << "' " << packages.join(QLatin1Char(' ')).toStdString() << "\n";
    fs::permissions(script, fs::perms::owner_all);
    return Q(script.string());
}

// Installed without what it recommends, nothing else brings Qt's Wayland
// plugin or its translations along; without them the program still starts
// on X11 (its file selection then in English), and on a Wayland desktop
// without X it says in its one line what it lacks.
TEST_F(KavroInstalled, StartsOnX11WithoutItsRecommendsAndOnWaylandAloneSaysWhatItLacks)
{
    ASSERT_NO_FATAL_FAILURE(UseHungarian());
    // Hiding the packages takes a mount namespace whose mounts are private,
    // which a chroot (its root no mount point of its own) cannot have.
    const ProgramResult ns = RunProgram(QStringLiteral("unshare"),
                                        { QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                          QStringLiteral("true") });
    if (geteuid() == 0 && !ns.Succeeded())
        GTEST_SKIP() << "no mount namespace with private mounts here, to hide the recommended packages in: "
                     << ns.err.trimmed().constData();
    ASSERT_NO_FATAL_FAILURE(Install(false));
    if (IsSkipped())
        return;
    const ProgramResult closure = RunProgram(QStringLiteral("apt-cache"),
                                             { QStringLiteral("depends"), QStringLiteral("--recurse"), QStringLiteral("--no-recommends"),
                                               QStringLiteral("--no-suggests"), QStringLiteral("--no-conflicts"),
                                               QStringLiteral("--no-breaks"), QStringLiteral("--no-replaces"),
                                               QStringLiteral("--no-enhances"), QStringLiteral("kavro") });
    ASSERT_TRUE(closure.Succeeded()) << closure.err.constData();
    const QStringList needed = QString::fromUtf8(closure.out).split(QLatin1Char('\n'));
    for (const QString& recommended : kRecommended)
        EXPECT_FALSE(needed.contains(recommended)) << recommended.toStdString() << " comes with kavro's dependencies";

    const QString withoutThem = WithoutPackages(kRecommended, kInstalled, m_shots);
    ASSERT_NO_FATAL_FAILURE(StartKavro(withoutThem));
    // The same file (its name, seen from another mount namespace, may be
    // longer where this runs in a chroot).
    EXPECT_TRUE(fs::equivalent("/proc/" + std::to_string(m_app->Pid()) + "/exe", kInstalled.toStdString()));
    EXPECT_EQ(FileSelectionCaption().toStdString(), "Open") << "Qt's translations were not hidden";
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(CloseWithEsc());

    // A Wayland desktop without X: a compositor listens (a socket that takes
    // the connection is all the program checks before Qt starts).
    const fs::path runtime = m_shots / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const UnixSocket compositor(Q((runtime / "wayland-0").string()));
    ASSERT_TRUE(compositor.Listening());
    QProcessEnvironment wayland = m_env;
    wayland.remove(QStringLiteral("DISPLAY"));
    wayland.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-0"));
    wayland.insert(QStringLiteral("XDG_RUNTIME_DIR"), Q(runtime.string()));
    const ProgramResult alone = RunProgram(withoutThem, {}, wayland, kWaitMs);
    EXPECT_EQ(alone.exitCode, 1) << alone.err.constData();
    EXPECT_EQ(alone.err.toStdString(),
              "kavro: no display to open a window on (DISPLAY is not set; the Wayland compositor at WAYLAND_DISPLAY=wayland-0 "
              "needs Qt's Wayland platform plugin (package qt6-wayland)); start it from a desktop session\n");

    QString error;
    ASSERT_TRUE(m_package.Purge(&error)) << error.toStdString();
}

} // namespace
