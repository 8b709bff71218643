// The real program in Hungarian on a desktop of its own (Xvfb, 1920 x 1080,
// with a window manager) at 1, 1.5 and 2 times the scale, as on screens of
// growing density: five files of one long folder are chosen and converted to
// every outcome, the about box and the help box (F1) are opened, and the
// window is made as small as it goes. What only a real desktop shows is
// checked: the window manager keeps the window from getting smaller than its
// top row needs, at every scale. A picture is taken at each step; with
// KAVRO_PICTURES set to a folder, they are kept there, cut to their windows
// (scripts/pictures uses this for the pictures in docs/).
#include "KavroProcess.h"
#include "XSession.h"

#include "afx/core/AfxResource.h"
#include "resource.h"
#include "support/TestFiles.h"
#include "support/WavBuilder.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#ifndef KAVRO_EXECUTABLE
#error "the build passes the path of the kavro executable"
#endif

namespace fs = std::filesystem;

namespace {

const QString kCaption = QStringLiteral("Kavró");
constexpr int kWaitMs = 60000;   // for anything the program should do soon; only a hang reaches it

// A folder as a record collection names it; the program starts in it, so
// the file selection opens there and only the (plain ASCII) file names are
// typed: xdotool drops accented letters now and then.
const std::string kFolder = "Zene/Bartók Béla - Concerto zenekarra, Sz. 116 (1943)/"
                            "Budapesti Fesztiválzenekar, vezényel Fischer Iván - 1996/";

// The five files, each for another outcome.
const std::string kGood = "1 - Introduzione. Andante non troppo - Allegro vivace.wav";
const std::string kNotWav = "2 - Giuoco delle coppie. Allegro scherzando.wav";
const std::string kRefused = "3 - Elegia. Andante non troppo.wav";
const std::string kBlocked = "4 - Intermezzo interrotto. Allegretto.wav";
const std::string kGoodToo = "5 - Finale. Pesante - Presto.wav";

std::string Mp3Of(const std::string& wav)
{
    return fs::path(wav).replace_extension(".mp3").string();
}

// The main window's client size at its template's size: dialog units times
// the dialog font's base units, as the program takes them (the template's
// face is not installed, so the default sans face at its point size).
QSize TemplateSize()
{
    const AfxDlgTemplate* t = AfxFindDialogResource(IDD_MAIN);
    if (!t)
        return {};
    QFont font = QApplication::font();
    font.setPointSize(t->pointSize);
    const QFontMetrics metrics(font);
    const int baseX = (metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) + 26) / 52;
    const int baseY = metrics.height();
    return QSize((t->cx * baseX + 2) / 4, (t->cy * baseY + 4) / 8);
}

class KavroAtScale : public ::testing::TestWithParam<double>
{
protected:
    void SetUp() override
    {
        QString missing = XSession::MissingProgram();
        if (missing.isEmpty() && !HaveTool("mpg123"))
            missing = QStringLiteral("mpg123");
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " is not installed (scripts/install-deps installs it)";
        QString error;
        ASSERT_TRUE(m_session.Start(&error, QSize(1920, 1080))) << error.toStdString();
        std::string pattern = testing::TempDir() + "kavro-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_shots = pattern;
        m_folder = m_wavs.Dir() + "/" + kFolder;
        fs::create_directories(m_folder);
    }

    void TearDown() override
    {
        if (m_app && HasFailure())
            std::cout << "kavro's standard error:\n" << m_app->ErrorOutput().toStdString() << std::endl;
        if (m_shots.empty())
            return;
        if (HasFailure()) {
            std::cout << "screenshots: " << m_shots.string() << std::endl;
        } else {
            std::error_code ignored;
            fs::remove_all(m_shots, ignored);
        }
    }

    // A screenshot once the screen stands still, kept among the test's, and
    // the window's part of it (with its frame) among the pictures.
    void Picture(const char* name, XWindow window)
    {
        const QString file = QStringLiteral("%1-%2.png").arg(QString::fromLatin1(name)).arg(GetParam());
        const QImage shot = m_session.StillScreenshot(QString::fromStdString((m_shots / file.toStdString()).string()));
        if (const QString folder = qEnvironmentVariable("KAVRO_PICTURES"); !folder.isEmpty())
            EXPECT_TRUE(shot.copy(m_session.FrameGeometry(window)).save(folder + u'/' + file, "PNG")) << file.toStdString();
    }

    // The window of the program's that is not the main window, once it is up and active.
    XWindow WaitForOtherWindow()
    {
        XWindow other = 0;
        EXPECT_TRUE(XSession::WaitUntil(
            [&] {
                for (XWindow w : m_session.WindowsOf(m_app->Pid()))
                    if (w != m_main)
                        other = w;
                return other != 0;
            },
            kWaitMs));
        if (other)
            EXPECT_TRUE(m_session.WaitForActive(other, kWaitMs));
        return other;
    }

    // Return answers the box (its default button); the main window is
    // active again afterwards.
    void CloseWithReturn(XWindow box)
    {
        m_session.Key(QStringLiteral("Return"));
        ASSERT_TRUE(XSession::WaitUntil(
            [&] {
                const std::vector<XWindow> windows = m_session.WindowsOf(m_app->Pid());
                return std::find(windows.begin(), windows.end(), box) == windows.end();
            },
            kWaitMs))
            << "the box stayed after Return";
        ASSERT_TRUE(m_session.WaitForActive(m_main, kWaitMs));
    }

    // The point at x, y of the main window's client area, in parts of its size.
    QPoint At(double x, double y) const
    {
        const QRect client = m_session.ClientGeometry(m_main);
        return client.topLeft() + QPoint(static_cast<int>(client.width() * x), static_cast<int>(client.height() * y));
    }

    XSession m_session;
    WavBuilder m_wavs;
    std::string m_folder;
    fs::path m_shots;
    std::unique_ptr<KavroProcess> m_app;
    XWindow m_main = 0;
};

TEST_P(KavroAtScale, ConvertsToEveryOutcomeAndKeepsItsTopRowWhole)
{
    const double scale = GetParam();
    const WavDescription stereo = WavDescription().Channels(2).Bits(16);
    m_wavs.Write(kFolder + kGood, WavBuilder::WithSine(stereo, Signal(22050, 440.0)));
    std::ofstream(m_folder + kNotWav) << "not a WAV file";
    m_wavs.Write(kFolder + kRefused, WavBuilder::WithSine(stereo.Rate(0x80000000u), Signal(3000, 440.0)));
    m_wavs.Write(kFolder + kBlocked, WavBuilder::WithSine(stereo, Signal(3000, 440.0)));
    fs::create_directory(Mp3Of(m_folder + kBlocked));   // its MP3 cannot be written
    m_wavs.Write(kFolder + kGoodToo, WavBuilder::WithSine(stereo, Signal(22050, 660.0)));

    QProcessEnvironment env = m_session.Environment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANGUAGE" })
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("LANG"), QStringLiteral("hu_HU.UTF-8"));
    m_app = std::make_unique<KavroProcess>(env, QStringLiteral(KAVRO_EXECUTABLE), QString::fromStdString(m_folder),
                                           QString::fromStdString((m_shots / "kavro-stderr.txt").string()));
    ASSERT_TRUE(m_app->Started());
    m_main = m_session.WaitForWindow(kCaption, kWaitMs);
    ASSERT_NE(m_main, 0u);
    ASSERT_TRUE(m_session.WaitForActive(m_main, kWaitMs));
    const QSize opened = m_session.ClientGeometry(m_main).size();

    // Enter opens the file selection in the start folder; the names typed
    // and Enter confirm them.
    m_session.Key(QStringLiteral("Return"));
    const XWindow dialog = WaitForOtherWindow();
    ASSERT_NE(dialog, 0u) << "no file selection opened";
    QString names;
    for (const std::string& name : { kGood, kNotWav, kRefused, kBlocked, kGoodToo })
        names += QStringLiteral("\"%1\" ").arg(QString::fromStdString(name));
    m_session.Type(names.trimmed());
    ASSERT_NO_FATAL_FAILURE(CloseWithReturn(dialog));

    // "Konvertálás", the second button of the top row.
    m_session.Click(At(85.0 / 345, 14.0 / 201));
    ASSERT_TRUE(XSession::WaitUntil(
        [&] { return fs::exists(Mp3Of(m_folder + kGoodToo)) && m_app->WorkerCount() == 0; }, kWaitMs))
        << "the run did not end";
    EXPECT_EQ(DecodedFrames(Mp3Of(m_folder + kGood)), 22050);
    for (const std::string& failed : { kNotWav, kRefused })
        EXPECT_FALSE(fs::exists(Mp3Of(m_folder + failed))) << failed;
    EXPECT_TRUE(fs::is_directory(Mp3Of(m_folder + kBlocked)));
    Picture("window", m_main);

    // The about box from the system menu (a right-click on the window's
    // background below the list; its last item, "Kavró..."), its icon drawn
    // at the scale.
    m_session.Click(At(0.5, 1 - 3.0 / 201), 3);
    ASSERT_TRUE(XSession::WaitUntil([&] { return m_session.WindowsOf(m_app->Pid()).size() > 1; }, kWaitMs))
        << "no system menu";
    m_session.StillScreenshot(QString::fromStdString((m_shots / "menu.png").string()));
    m_session.Key(QStringLiteral("Up"));
    m_session.Key(QStringLiteral("Return"));
    XWindow about = 0;
    ASSERT_TRUE(XSession::WaitUntil(
        [&] {
            for (XWindow w : m_session.FindWindows(kCaption))
                if (w != m_main)
                    about = w;
            return about != 0;
        },
        kWaitMs))
        << "no about box";
    ASSERT_TRUE(m_session.WaitForActive(about, kWaitMs));
    Picture("about", about);
    ASSERT_NO_FATAL_FAILURE(CloseWithReturn(about));

    // F1: the help box, captioned with the program's file name.
    m_session.Key(QStringLiteral("F1"));
    const XWindow help = m_session.WaitForWindow(QStringLiteral("kavro"), kWaitMs);
    ASSERT_NE(help, 0u) << "no help box";
    ASSERT_TRUE(m_session.WaitForActive(help, kWaitMs));
    Picture("help", help);
    ASSERT_NO_FATAL_FAILURE(CloseWithReturn(help));

    // Dragged as small as it goes, the window keeps its template's width
    // (its top row spans it, margins included) and gives up only height.
    m_session.ResizeWindow(m_main, QSize(10, 10));
    ASSERT_TRUE(XSession::WaitUntil([&] { return m_session.ClientGeometry(m_main).height() < opened.height(); }, kWaitMs))
        << "the window did not get smaller";
    QSize smallest = m_session.ClientGeometry(m_main).size();
    XSession::WaitUntil([&] {
        const QSize now = m_session.ClientGeometry(m_main).size();
        const bool still = now == smallest;
        smallest = now;
        return still;
    }, kWaitMs);
    EXPECT_GE(smallest.width(), static_cast<int>(std::floor(TemplateSize().width() * scale)));
    EXPECT_GT(smallest.height(), opened.height() / 4);
    Picture("smallest", m_main);

    ASSERT_TRUE(m_session.WaitForActive(m_main, kWaitMs));
    m_session.Key(QStringLiteral("Escape"));
    ASSERT_TRUE(m_app->WaitForExit(kWaitMs)) << "the program still runs after Esc";
    EXPECT_EQ(m_app->ExitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, KavroAtScale, ::testing::Values(1.0, 1.5, 2.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return "Times" + std::to_string(static_cast<int>(info.param * 10));
                         });

} // namespace
