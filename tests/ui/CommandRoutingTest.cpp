// Commands a window does not handle reach the application object: F1 in a
// dialog sends ID_HELP, which only the application's message map handles;
// the framework's help command shows the program and its version.
#include "DialogDriver.h"

#include "afx/core/AfxAppName.h"
#include "afx/core/AfxStyles.h"
#include "afx/win/AfxMessageBox.h"
#include "afx/win/CWinApp.h"
#include "resource.h"

#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

class CHelpCountingApp : public CWinApp
{
public:
    CHelpCountingApp() : CWinApp("probe") {}
    void OnCountHelp() { ++m_nHelp; }
    int m_nHelp = 0;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CHelpCountingApp, CWinApp)
    ON_COMMAND(ID_HELP, &CHelpCountingApp::OnCountHelp)
END_MESSAGE_MAP()

TEST(CommandRouting, F1InADialogReachesTheApplicationsHelpCommand)
{
    CHelpCountingApp app;
    ASSERT_EQ(AfxGetApp(), &app);
    CDialog about(IDD_ABOUTBOX);
    INT_PTR result = dialogdriver::RunModal(about, [&] {
        QTest::keyClick(dialogdriver::Window(about), Qt::Key_F1);
        EXPECT_EQ(app.m_nHelp, 1);
        QTest::keyClick(dialogdriver::Window(about), Qt::Key_Escape);
    });
    EXPECT_EQ(result, IDCANCEL) << "F1 must not end the dialog";
    EXPECT_EQ(app.m_nHelp, 1);
}

// An application whose help command is the framework's, as Kavró's is.
class CHelpApp : public CWinApp
{
public:
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CHelpApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

// The version as a person reads it, not the resource's string form
// "1, 0, 0, 1"; the caption is the one every message box of the program has.
TEST(CommandRouting, TheHelpBoxShowsTheProgramAndItsDottedVersion)
{
    CHelpApp app;
    std::vector<std::pair<std::string, std::string>> boxes;
    AfxSetMessageBoxHandler([&boxes](LPCTSTR lpszText, LPCTSTR lpszCaption, UINT) {
        boxes.emplace_back(lpszText, lpszCaption);
        return IDOK;
    });
    CDialog about(IDD_ABOUTBOX);
    dialogdriver::RunModal(about, [&] {
        QTest::keyClick(dialogdriver::Window(about), Qt::Key_F1);
        about.EndDialog(IDCANCEL);
    });
    AfxSetMessageBoxHandler(nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, "Kavró WAV-MP3 konverter\nKavró 1.0.0.1");
    EXPECT_EQ(boxes[0].second, AfxGetAppName());
}

} // namespace
