// Files dropped on a window that accepts them: the layer turns a drop of
// file URLs into WM_DROPFILES, whose HDROP lists the local files byte for
// byte in the drop's order, takes the drop as a copy, and takes no drag that
// carries no local file or may not be copied; DragQueryFile's contract.
#include "DialogDriver.h"

#include "afx/win/AfxDropFiles.h"
#include "support/AfxTestAccess.h"
#include "support/DropUrls.h"

#include <QCoreApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>


namespace {

// A window that records every drop it gets, read through DragQueryFile.
class DropRecorder : public CWnd
{
public:
    std::vector<std::vector<std::string>> m_drops;

    afx_msg void OnDropFiles(HDROP hDropInfo)
    {
        std::vector<std::string> files;
        const UINT nFiles = DragQueryFile(hDropInfo, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < nFiles; ++i) {
            std::string file(DragQueryFile(hDropInfo, i, nullptr, 0), '\0');
            DragQueryFile(hDropInfo, i, file.data(), static_cast<UINT>(file.size() + 1));
            files.push_back(file);
        }
        DragFinish(hDropInfo);
        m_drops.push_back(files);
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(DropRecorder, CWnd)
    ON_WM_DROPFILES()
END_MESSAGE_MAP()

class NoProcessing : public AfxWindowProc
{
public:
    LRESULT DefWindowProc(HWND, UINT, WPARAM, LPARAM) override { return 0; }
};

// A window with a child that takes no drops of its own, where the drops land.
class DropTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_child = new QWidget(&m_window);
        ASSERT_TRUE(m_recorder.SubclassWindow(afx::RegisterWindow(&m_window, std::make_unique<NoProcessing>())));
    }
    void TearDown() override { m_recorder.Detach(); }

    // Drops the URLs on the child; the drops the window got meanwhile.
    Qt::DropAction Drop(const QList<QUrl>& urls, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction)
    {
        const Qt::DropAction action = DropUrls(m_child, urls, actions);
        QCoreApplication::processEvents();
        return action;
    }

    QWidget m_window;
    QWidget* m_child = nullptr;
    DropRecorder m_recorder;
};

struct DropCase
{
    const char* label;
    QStringList urls;
    Qt::DropActions actions;
    std::vector<std::string> files;   // none: the drop is not taken
};

void PrintTo(const DropCase& c, std::ostream* os)
{
    *os << c.label;
}

class DroppedUrls : public DropTest, public ::testing::WithParamInterface<DropCase>
{
};

TEST_P(DroppedUrls, ArriveAsTheLocalFilesInTheirOrder)
{
    const DropCase& c = GetParam();
    m_recorder.DragAcceptFiles();
    QList<QUrl> urls;
    for (const QString& url : c.urls)
        urls << QUrl(url);
    const Qt::DropAction action = Drop(urls, c.actions);
    if (c.files.empty()) {
        EXPECT_EQ(action, Qt::IgnoreAction);
        EXPECT_TRUE(m_recorder.m_drops.empty());
        return;
    }
    EXPECT_EQ(action, Qt::CopyAction) << "taken as a copy, so the source removes nothing";
    ASSERT_EQ(m_recorder.m_drops.size(), 1u);
    EXPECT_EQ(m_recorder.m_drops[0], c.files);
}

INSTANTIATE_TEST_SUITE_P(
    Drags, DroppedUrls,
    ::testing::Values(
        DropCase{ "FilesAndFolders",
                  { "file:///music/b.wav", "file:///music/cd%201/", "file:///music/a%22quoted%22.wav" },
                  Qt::CopyAction | Qt::MoveAction,
                  { "/music/b.wav", "/music/cd 1/", "/music/a\"quoted\".wav" } },
        DropCase{ "NamesThatAreNotUtf8KeepTheirBytes", { "file:///music/sz%E9l.wav", "file:///music/%C3%A9.wav" },
                  Qt::CopyAction, { "/music/sz\xe9l.wav", "/music/\xc3\xa9.wav" } },
        DropCase{ "LocalhostIsLocal", { "file://localhost/music/a.wav", "file://LOCALHOST/b.wav" }, Qt::CopyAction,
                  { "/music/a.wav", "/b.wav" } },
        DropCase{ "OtherUrlsAreLeftOut",
                  { "https://example.org/a.wav", "file:///music/a.wav", "sftp://host/b.wav", "file://otherhost/c.wav" },
                  Qt::CopyAction | Qt::LinkAction, { "/music/a.wav" } },
        DropCase{ "NoLocalFileIsNotTaken", { "https://example.org/a.wav", "file://otherhost/c.wav" }, Qt::CopyAction, {} },
        DropCase{ "NoUrlIsNotTaken", {}, Qt::CopyAction, {} },
        DropCase{ "AMoveOnlyIsNotTaken", { "file:///music/a.wav" }, Qt::MoveAction, {} }),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(DropTest, OnlyAWindowThatAcceptsDroppedFilesTakesThem)
{
    const QList<QUrl> urls{ QUrl::fromLocalFile(QStringLiteral("/music/a.wav")) };
    EXPECT_EQ(Drop(urls), Qt::IgnoreAction);
    m_recorder.DragAcceptFiles(TRUE);
    m_recorder.DragAcceptFiles(TRUE);
    EXPECT_EQ(Drop(urls), Qt::CopyAction);
    m_recorder.DragAcceptFiles(FALSE);
    EXPECT_EQ(Drop(urls), Qt::IgnoreAction);
    EXPECT_EQ(m_recorder.m_drops, (std::vector<std::vector<std::string>>{ { "/music/a.wav" } }))
        << "one drop, once, while it accepted them";
}

// The count, a path's length, a copy whole and cut, and what lies beyond.
TEST(DragQueryFile, HasWin32sContract)
{
    HDROP hDrop = afx::CreateDrop({ "/music/a.wav", "/x" });
    EXPECT_EQ(DragQueryFile(hDrop, 0xFFFFFFFF, nullptr, 0), 2u);
    EXPECT_EQ(DragQueryFile(hDrop, 0, nullptr, 0), 12u);
    char buffer[16];
    EXPECT_EQ(DragQueryFile(hDrop, 0, buffer, sizeof buffer), 12u);
    EXPECT_STREQ(buffer, "/music/a.wav");
    EXPECT_EQ(DragQueryFile(hDrop, 0, buffer, 5), 4u);
    EXPECT_STREQ(buffer, "/mus");
    buffer[0] = '#';
    EXPECT_EQ(DragQueryFile(hDrop, 1, buffer, 0), 0u);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(DragQueryFile(hDrop, 2, buffer, sizeof buffer), 0u);
    DragFinish(hDrop);
}

} // namespace
