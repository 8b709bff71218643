// The real kavro executable taking files the ways a person brings them, on
// an X display of the test's own (Xvfb with the openbox window manager):
// whole paths of another folder typed into the file selection, far longer
// together than the dialog's standard buffer; and files and a folder dragged
// from another program's window (tests/app/drag-source, as a file manager's
// list drags them) with the mouse, pressed there, moved onto the list in
// steps and let go. Each time a run converts what came: an MP3 beside every
// WAV file, the folder's subfolder included, none for anything else.
//
// Each step waits for the state it needs. Screenshots of the main steps are
// taken into a temporary folder kavro-e2e-XXXXXX, which a failed test leaves
// for a look.
#include "KavroProcess.h"
#include "MainWindowOnScreen.h"
#include "TestFolder.h"
#include "XSession.h"

#include "resource.h"
#include "support/TestFiles.h"
#include "support/WavBuilder.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#ifndef KAVRO_DRAG_SOURCE
#error "the build passes the path of the tests' drag source"
#endif

namespace fs = std::filesystem;

namespace {

const QSize kScreen(1024, 768);

class KavroTakesFiles : public ::testing::Test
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
        ASSERT_TRUE(m_session.Start(&error, kScreen)) << error.toStdString();
        m_shots = MakeTestFolder("kavro-e2e");
        ASSERT_FALSE(m_shots.empty());
        fs::create_directories(m_shots / "start");   // where the program is started: not the WAV folders
    }

    void TearDown() override
    {
        if (m_source.state() != QProcess::NotRunning) {
            m_source.kill();
            m_source.waitForFinished(5000);
        }
        EndTestFolder(m_shots, m_app.get());
    }

    // WAV files of a second at 440 Hz, at the paths below the WAV folder.
    std::vector<std::string> WriteWavs(const std::vector<std::string>& names)
    {
        std::vector<std::string> paths;
        for (const std::string& name : names) {
            fs::create_directories(fs::path(m_wavs.Dir() + '/' + name).parent_path());
            paths.push_back(m_wavs.Write(name, WavBuilder::WithSine(WavDescription().Channels(2).Bits(16), Signal(44100, 440.0))));
        }
        return paths;
    }

    QString Shot(const char* name) const
    {
        return Q((m_shots / name).string());
    }

    void StartKavro()
    {
        m_app = std::make_unique<KavroProcess>(m_session.Environment(), QStringLiteral(KAVRO_EXECUTABLE),
                                               Q((m_shots / "start").string()), Shot("kavro-stderr.txt"));
        ASSERT_TRUE(m_app->Started());
        m_main = m_session.WaitForWindow(kCaption, kWaitMs);
        ASSERT_NE(m_main, 0u) << "no window captioned " << kCaption.toStdString();
        ASSERT_TRUE(m_session.WaitForActive(m_main, kWaitMs)) << "waited for the main window to be active";
    }

    QRect Control(int id) const
    {
        return MainControlRect(m_session.ClientGeometry(m_main), id);
    }

    // The list's part of the screen, once it has stopped changing.
    QImage ListShown(const char* shot) const
    {
        return m_session.StillScreenshot(Shot(shot)).copy(Control(IDC_FILE_LIST));
    }

    // A click on "Konvertálás"; the run has ended once every WAV file has its
    // MP3, of its length, and the worker is gone. Nothing else got one.
    void ConvertAndExpectMp3s(const std::vector<std::string>& wavs, const std::vector<std::string>& others)
    {
        m_session.Click(Control(IDC_CONVERT).center());
        ASSERT_TRUE(XSession::WaitUntil(
            [&] {
                for (const std::string& wav : wavs)
                    if (!fs::exists(Mp3Beside(wav)))
                        return false;
                return m_app->WorkerCount() == 0;
            },
            kWaitMs * 2))
            << "the run did not end with an MP3 beside every WAV file";
        m_session.StillScreenshot(Shot("4-converted.png"));
        for (const std::string& wav : wavs)
            EXPECT_EQ(DecodedFrames(Mp3Beside(wav)), 44100) << Mp3Beside(wav);
        for (const std::string& other : others)
            EXPECT_FALSE(fs::exists(Mp3Beside(other))) << Mp3Beside(other);
    }

    void CloseWithEsc()
    {
        ASSERT_TRUE(m_session.WaitForActive(m_main, kWaitMs)) << "waited for the main window to be active before Esc";
        m_session.Key(QStringLiteral("Escape"));
        ASSERT_TRUE(m_app->WaitForExit(kWaitMs)) << "the program still runs after Esc; its threads:\n" << m_app->Threads();
        EXPECT_EQ(m_app->ExitCode(), 0);
    }

    // Starts the drag source with the paths and waits for its window, put in
    // the screen's bottom right corner, clear of the main window (which the
    // window manager places in the middle).
    void StartDragSource(const std::vector<std::string>& paths)
    {
        QStringList args;
        for (const std::string& path : paths)
            args << Q(path);
        m_source.setProcessEnvironment(m_session.Environment());
        m_source.setStandardInputFile(QProcess::nullDevice());
        m_source.start(QStringLiteral(KAVRO_DRAG_SOURCE), args);
        ASSERT_TRUE(m_source.waitForStarted(10000));
        m_sourceWindow = m_session.WaitForWindow(QStringLiteral("kavro-drag-source"), kWaitMs);
        ASSERT_NE(m_sourceWindow, 0u) << "the drag source showed no window";
        m_session.MoveWindow(m_sourceWindow, QPoint(kScreen.width() - 240, kScreen.height() - 180));
        ASSERT_TRUE(XSession::WaitUntil(
            [&] { return !m_session.FrameGeometry(m_sourceWindow).intersects(m_session.FrameGeometry(m_main)); }, kWaitMs))
            << "the drag source's window stays over the main window";
    }

    // Waits until the drag source has said the line.
    bool SourceSaid(const QByteArray& line)
    {
        return XSession::WaitUntil(
            [&] {
                m_source.waitForReadyRead(10);
                m_sourceSaid += m_source.readAllStandardOutput();
                return m_sourceSaid.split('\n').contains(line);
            },
            kWaitMs);
    }

    XSession m_session;
    WavBuilder m_wavs;
    fs::path m_shots;
    std::unique_ptr<KavroProcess> m_app;
    XWindow m_main = 0;
    QProcess m_source;
    XWindow m_sourceWindow = 0;
    QByteArray m_sourceSaid;
};

// Four whole paths of another folder, about 400 characters typed, converted.
TEST_F(KavroTakesFiles, TypedWholePathsOfAnotherFolderAreConverted)
{
    const std::string folder = "recordings-of-the-spring-concert-in-the-old-town-hall/";
    const std::vector<std::string> wavs =
        WriteWavs({ folder + "first-movement.wav", folder + "second-movement.wav", folder + "third-movement.wav",
                    folder + "fourth-movement.wav" });
    QString typed;
    for (const std::string& wav : wavs)
        typed += (typed.isEmpty() ? "\"" : " \"") + Q(wav) + '"';
    ASSERT_GT(typed.size(), 260);

    ASSERT_NO_FATAL_FAILURE(StartKavro());
    const QImage empty = ListShown("1-start.png");
    m_session.Key(QStringLiteral("Return"));
    const XWindow dialog = WaitForSecondWindow(m_session, m_app->Pid(), m_main);
    ASSERT_NE(dialog, 0u) << "no file selection opened";
    ASSERT_TRUE(m_session.WaitForActive(dialog, kWaitMs)) << "waited for the file selection to be active";
    m_session.Type(typed);
    m_session.Screenshot(Shot("2-typed.png"));
    m_session.Key(QStringLiteral("Return"));
    ASSERT_TRUE(XSession::WaitUntil([&] { return m_session.WindowsOf(m_app->Pid()) == std::vector<XWindow>{ m_main }; },
                                    kWaitMs))
        << "the file selection stayed open";
    ASSERT_TRUE(m_session.WaitForActive(m_main, kWaitMs))
        << "waited for the main window to be active again after the file selection";
    EXPECT_NE(ListShown("3-rows.png"), empty) << "no rows appeared";

    ASSERT_NO_FATAL_FAILURE(ConvertAndExpectMp3s(wavs, {}));
    ASSERT_NO_FATAL_FAILURE(CloseWithEsc());
}

// A file, a folder with a subfolder and a text file dragged from another
// window and dropped on the list: the file, the folder's WAV files and the
// text file become the rows, and the run converts the WAV files.
TEST_F(KavroTakesFiles, FilesAndAFolderDraggedFromAnotherWindowAreConverted)
{
    const std::vector<std::string> wavs =
        WriteWavs({ "single.wav", "Album/01 first.wav", "Album/02 second.WAV", "Album/CD 2/01 third.wav" });
    const std::string readme = m_wavs.Dir() + "/readme.txt", notes = m_wavs.Dir() + "/Album/notes.txt";
    WriteText(readme, "not a WAV file\n");
    WriteText(notes, "nor this\n");

    ASSERT_NO_FATAL_FAILURE(StartKavro());
    const QImage empty = ListShown("1-start.png");
    ASSERT_NO_FATAL_FAILURE(StartDragSource({ wavs[0], m_wavs.Dir() + "/Album", readme }));

    // Pressed on the source, moved past the distance that starts a drag,
    // then onto the list in steps, let go there.
    const QPoint from = m_session.ClientGeometry(m_sourceWindow).center();
    const QPoint to = Control(IDC_FILE_LIST).center();
    m_session.Press(from);
    m_session.MoveTo(from + QPoint(0, -20));
    ASSERT_TRUE(SourceSaid("dragging")) << m_sourceSaid.constData();
    for (int step = 1; step <= 8; ++step)
        m_session.MoveTo(from + (to - from) * step / 8);
    ASSERT_TRUE(SourceSaid("action copy")) << "the list did not take the drag: " << m_sourceSaid.constData();
    m_session.Screenshot(Shot("2-dragging.png"));
    m_session.Release();
    ASSERT_TRUE(SourceSaid("dropped copy")) << m_sourceSaid.constData();
    EXPECT_NE(ListShown("3-rows.png"), empty) << "no rows appeared";

    ASSERT_NO_FATAL_FAILURE(ConvertAndExpectMp3s(wavs, { readme, notes }));
    ASSERT_NO_FATAL_FAILURE(CloseWithEsc());
}

} // namespace
