// Commands a window does not handle reach the application object: F1 in a
// dialog sends ID_HELP, which only the application's message map handles.
#include "DialogDriver.h"

#include "afx/core/AfxStyles.h"
#include "afx/win/CWinApp.h"
#include "resource.h"

#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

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

} // namespace
