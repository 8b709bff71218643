// The real kavro executable used as a person would, on an X display of the
// test's own (Xvfb with a window manager): the window appears with its
// caption, Enter opens the file selection, the folder and the file names are
// typed and confirmed, a click on "Konvertálás" converts the rows into MP3
// files beside the WAV files, a second run replaces them, and Esc ends the
// program with exit code 0. Then the shell's own cases: closing the window
// during a run ends the program at once without leaving a truncated MP3, a
// renamed executable captions its message boxes (help and the encoder's)
// with its new name, and
// without any display the program says so in one line.
//
// Screenshots of the main steps are kept under the temporary folder
// kavro-e2e/<test>/. With KAVRO_SCREENSHOT set to a file name, the main
// scenario also writes its last screenshot, cut to the window, there
// (scripts/screenshot uses this for docs/screenshot.png).
#include "KavroProcess.h"
#include "RunProgram.h"
#include "XSession.h"

#include "afx/core/AfxResource.h"
#include "afx/core/AfxStyles.h"
#include "resource.h"
#include "support/WavBuilder.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#ifndef KAVRO_EXECUTABLE
#error "the build passes the path of the kavro executable"
#endif

namespace fs = std::filesystem;

namespace {

const QString kCaption = QStringLiteral("Kavró");
constexpr int kWaitMs = 60000;   // for anything the program should do soon; only a hang reaches it

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// The frames that mpg123 decodes from an MP3 file (mixed to one channel), or
// -1 when it cannot decode it. mpg123 honours the encoder's delay and padding
// recorded in the tag frame, so a complete file gives back exactly the
// frames of its WAV file.
long DecodedFrames(const std::string& mp3)
{
    const ProgramResult r = RunProgram(QStringLiteral("mpg123"), { QStringLiteral("-q"), QStringLiteral("-s"),
                                                                   QStringLiteral("-m"), Q(mp3) });
    if (!r.Succeeded())
        return -1;
    return static_cast<long>(r.out.size() / 2);
}

std::string Mp3Beside(const std::string& wav)
{
    return fs::path(wav).replace_extension(".mp3").string();
}

// One WAV file of a scenario: its name, what it holds, its length.
struct WavFile
{
    std::string name;
    WavDescription desc;
    int frames;
    double frequency;
};

const AfxDlgTemplate& MainTemplate()
{
    const AfxResources& res = AfxGetResources();
    for (int i = 0; i < res.dialogCount; ++i)
        if (res.dialogs[i].id == IDD_MAIN)
            return res.dialogs[i];
    ADD_FAILURE() << "no IDD_MAIN template";
    std::abort();
}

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

const AfxDlgItem& MainItem(int id)
{
    const AfxDlgTemplate& t = MainTemplate();
    for (int i = 0; i < t.itemCount; ++i)
        if (t.items[i].id == id)
            return t.items[i];
    ADD_FAILURE() << "no control " << id << " in IDD_MAIN";
    std::abort();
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
        ASSERT_TRUE(m_session.Start(&error)) << error.toStdString();

        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name)
            if (c == '/')
                c = '_';
        m_shots = fs::path(testing::TempDir()) / "kavro-e2e" / name;
        fs::remove_all(m_shots);
        fs::create_directories(m_shots);
        m_startDir = m_shots / "start";   // where the program is started: not the WAV folder
        fs::create_directories(m_startDir);
        std::cout << "screenshots: " << m_shots.string() << std::endl;
    }

    void TearDown() override
    {
        if (m_app && HasFailure())
            std::cout << "kavro's standard error:\n" << m_app->ErrorOutput().toStdString() << std::endl;
    }

    // Writes the WAV files into the builder's folder; returns their paths.
    std::vector<std::string> WriteWavs(const std::vector<WavFile>& files)
    {
        std::vector<std::string> paths;
        for (const WavFile& f : files)
            paths.push_back(m_wavs.Write(f.name, WavBuilder::WithSine(f.desc, Signal(f.frames, f.frequency, 0.5))));
        return paths;
    }

    // Starts the program and waits for its main window to be up and focused.
    void StartKavro(const QString& executable = QStringLiteral(KAVRO_EXECUTABLE))
    {
        m_app = std::make_unique<KavroProcess>(m_session, executable, Q(m_startDir.string()),
                                               Q((m_shots / "kavro-stderr.txt").string()));
        ASSERT_TRUE(m_app->Started()) << executable.toStdString();
        m_main = m_session.WaitForWindow(kCaption, kWaitMs);
        ASSERT_NE(m_main, 0u) << "no window captioned " << kCaption.toStdString();
        ASSERT_TRUE(m_session.WaitForActive(m_main, kWaitMs));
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
        ASSERT_TRUE(m_session.WaitForActive(m_main, kWaitMs));
        if (open == Open::ByEnter)
            m_session.Key(QStringLiteral("Return"));
        else
            m_session.Click(ControlRect(IDOK).center());
        XWindow dialog = 0;
        ASSERT_TRUE(XSession::WaitUntil(
            [&] {
                for (XWindow w : m_session.WindowsOf(m_app->Pid()))
                    if (w != m_main)
                        dialog = w;
                return dialog != 0;
            },
            kWaitMs))
            << "no file selection opened";
        ASSERT_TRUE(m_session.WaitForActive(dialog, kWaitMs));
        if (!folder.empty()) {
            m_session.Type(Q(folder));
            m_session.Key(QStringLiteral("Return"));
        }
        // A person looks at the folder's files before typing their names.
        XSession::WaitUntil([] { return false; }, 500);
        m_session.Type(names);
        m_session.Screenshot(Shot("2-names-typed.png"));
        m_session.Key(QStringLiteral("Return"));
        ASSERT_TRUE(XSession::WaitUntil(
            [&] {
                const std::vector<XWindow> windows = m_session.WindowsOf(m_app->Pid());
                return std::find(windows.begin(), windows.end(), dialog) == windows.end();
            },
            kWaitMs))
            << "the file selection stayed open";
        ASSERT_TRUE(m_session.WaitForActive(m_main, kWaitMs));
    }

    // Where a control of the main window lies on the screen: its place in
    // the template, in dialog units, scaled by the window's client size
    // against the template's (the window is shown at its template size).
    QRect ControlRect(int id) const
    {
        const AfxDlgTemplate& t = MainTemplate();
        const AfxDlgItem& item = MainItem(id);
        const QRect client = m_session.ClientGeometry(m_main);
        const double sx = static_cast<double>(client.width()) / t.cx;
        const double sy = static_cast<double>(client.height()) / t.cy;
        return QRect(client.x() + static_cast<int>(item.x * sx), client.y() + static_cast<int>(item.y * sy),
                     static_cast<int>(item.cx * sx), static_cast<int>(item.cy * sy));
    }

    void ClickConvert()
    {
        m_session.Click(ControlRect(IDC_CONVERT).center());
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
    // thread that wrote them is gone.
    bool WaitForRunEnd(const std::vector<std::string>& wavs, int baselineThreads,
                       const std::function<bool(const std::string&)>& written)
    {
        return XSession::WaitUntil(
            [&] {
                for (const std::string& wav : wavs)
                    if (!written(Mp3Beside(wav)))
                        return false;
                return m_app->ThreadCount() <= baselineThreads;
            },
            kWaitMs * 5);
    }

    // Esc on the main window ends the program with exit code 0.
    void CloseWithEsc()
    {
        ASSERT_TRUE(m_session.WaitForActive(m_main, kWaitMs));
        m_session.Key(QStringLiteral("Escape"));
        ASSERT_TRUE(m_app->WaitForExit(kWaitMs)) << "the program still runs after Esc";
        EXPECT_EQ(m_app->ExitCode(), 0);
    }

    XSession m_session;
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
    const int baseline = m_app->ThreadCount();
    ClickConvert();
    ASSERT_TRUE(WaitForRunEnd(wavs, baseline, [](const std::string& mp3) { return fs::exists(mp3); }))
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
    ClickConvert();
    ASSERT_TRUE(WaitForRunEnd(wavs, baseline,
                              [&](const std::string& mp3) { return fs::last_write_time(mp3) > longAgo; }))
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
    ClickConvert();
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

    ClickConvert();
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

    const int baseline = m_app->ThreadCount();
    ClickConvert();
    const std::string longMp3 = Mp3Beside(wavs[1]);
    ASSERT_TRUE(XSession::WaitUntil(
        [&] {
            std::error_code ec;
            return fs::file_size(longMp3, ec) > 0 && !ec;
        },
        kWaitMs))
        << "the long file's encoding did not start";
    m_session.Screenshot(Shot("3-during-run.png"));
    ASSERT_GT(m_app->ThreadCount(), baseline) << "the run ended before the window was closed";

    ASSERT_TRUE(m_session.WaitForActive(m_main, kWaitMs));
    QElapsedTimer timer;
    timer.start();
    m_session.Key(QString::fromLatin1(GetParam().keys));
    ASSERT_TRUE(m_app->WaitForExit(kWaitMs)) << "the program still runs after the window was closed";
    std::cout << "ended " << timer.elapsed() << " ms after " << GetParam().keys << std::endl;
    EXPECT_EQ(m_app->ExitCode(), 0);

    // Every MP3 file left is complete; the short one was.
    EXPECT_TRUE(fs::exists(Mp3Beside(wavs[0])));
    for (size_t i = 0; i < files.size(); ++i) {
        if (fs::exists(Mp3Beside(wavs[i]))) {
            EXPECT_EQ(DecodedFrames(Mp3Beside(wavs[i])), files[i].frames) << Mp3Beside(wavs[i]) << " is truncated";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, ClosingDuringARun,
                         ::testing::Values(CloseWay{ "Esc", "Escape" }, CloseWay{ "CloseCommand", "alt+F4" }),
                         [](const ::testing::TestParamInfo<CloseWay>& info) { return std::string(info.param.name); });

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
// encoder's report of a fault. Here LAME cannot read back the MP3 file to
// complete its tag frame, because the MP3 name is a link to /dev/null
// ("Error: could not update LAME tag.").
TEST_P(RenamedExecutable, CaptionsItsMessageBoxesWithItsFileName)
{
    const fs::path bin = m_shots / "bin";
    fs::create_directories(bin);
    const fs::path program = bin / GetParam().file;
    fs::copy_file(KAVRO_EXECUTABLE, program);

    const std::vector<std::string> wavs = WriteWavs({ { "csend.wav", WavDescription().Channels(1).Bits(16), 22050, 440.0 } });
    fs::create_symlink("/dev/null", Mp3Beside(wavs[0]));

    ASSERT_NO_FATAL_FAILURE(StartKavro(Q(program.string())));
    const QString caption = QString::fromUtf8(GetParam().caption);
    // Waits for the box, keeps a picture of it and answers it with Enter.
    auto answerBox = [&](const char* shot) {
        const XWindow box = m_session.WaitForWindow(caption, kWaitMs);
        ASSERT_NE(box, 0u) << "no message box captioned " << GetParam().caption;
        const std::vector<XWindow> own = m_session.WindowsOf(m_app->Pid());
        EXPECT_NE(std::find(own.begin(), own.end(), box), own.end()) << "the box is not the program's";
        ASSERT_TRUE(m_session.WaitForActive(box, kWaitMs));
        m_session.StillScreenshot(Shot(shot));
        m_session.Key(QStringLiteral("Return"));
        ASSERT_TRUE(XSession::WaitUntil([&] { return m_session.FindWindows(caption).empty(); }, kWaitMs))
            << "the box stayed after Enter";
    };

    m_session.Key(QStringLiteral("F1"));
    ASSERT_NO_FATAL_FAILURE(answerBox("1-help.png"));

    ASSERT_NO_FATAL_FAILURE(ChooseFiles(m_wavs.Dir(), QStringLiteral("csend.wav")));
    const int baseline = m_app->ThreadCount();
    ClickConvert();
    ASSERT_NO_FATAL_FAILURE(answerBox("3-encoder-message.png"));
    ASSERT_TRUE(XSession::WaitUntil([&] { return m_app->ThreadCount() <= baseline; }, kWaitMs))
        << "the run did not end after the box";
    m_session.StillScreenshot(Shot("4-after-box.png"));
    ASSERT_NO_FATAL_FAILURE(CloseWithEsc());
}

INSTANTIATE_TEST_SUITE_P(Names, RenamedExecutable,
                         ::testing::Values(ProgramName{ "AsBuilt", "kavro", "kavro" },
                                           ProgramName{ "Renamed", "zene-konverter", "zene-konverter" },
                                           ProgramName{ "WithExtension", "átalakító.bin", "átalakító" }),
                         [](const ::testing::TestParamInfo<ProgramName>& info) { return std::string(info.param.label); });

// With no display at all (no X11, no Wayland, no Qt platform named) the
// program says so in one line on standard error and fails, instead of a
// toolkit error or a crash.
TEST(KavroWithoutDisplay, SaysSoInOneLineAndExitsNonZero)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        env.remove(QString::fromLatin1(name));
    const ProgramResult r = RunProgram(QStringLiteral(KAVRO_EXECUTABLE), {}, env, 60000);
    ASSERT_TRUE(r.started);
    ASSERT_TRUE(r.finished) << "it waited for something";
    EXPECT_GT(r.exitCode, 0) << "a crash gives -1, success 0";
    EXPECT_TRUE(r.out.isEmpty()) << r.out.constData();
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.constData();
    EXPECT_TRUE(r.err.endsWith('\n')) << r.err.constData();
    EXPECT_TRUE(r.err.startsWith("kavro:")) << r.err.constData();
}

} // namespace
