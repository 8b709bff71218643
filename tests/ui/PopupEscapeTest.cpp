// Esc on an open popup closes that popup and nothing else: the main window's
// two drop-down lists and its system menu, and a drop-down list of the file
// selection. Each Esc arrives both ways a platform sends it: to the popup's
// own window, as under X11, where the popup holds the keyboard, and to the
// top-level window under the popup, as under Wayland, where the compositor
// keeps the keyboard there. The window takes the next Esc, with nothing
// open, as "Kilépés" as always.
#include "DialogDriver.h"
#include "FileDialogDriver.h"

#include "afx/core/AfxStyles.h"
#include "afx/win/CFileDialog.h"
#include "resource.h"
#include "support/AfxTestAccess.h"
#include "ui/CConverterDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

using namespace dialogdriver;
namespace fdd = filedialogdriver;

namespace {

class CancelCountingDlg : public CConverterDlg
{
public:
    int nCancel = 0;

protected:
    void OnCancel() override
    {
        ++nCancel;
        CConverterDlg::OnCancel();
    }
};

// Where the key goes: the popup's window or the top-level window under it.
enum class KeyTo { Popup, TopLevel };

const char* Name(KeyTo to)
{
    return to == KeyTo::Popup ? "key to the popup (X11)" : "key to the top-level window (Wayland)";
}

void PrintTo(KeyTo to, std::ostream* os)
{
    *os << Name(to);
}

// Opens a popup over window by open (which may block, as a menu's exec
// does), presses Esc as `to` says once it is up, and returns when it has
// closed; false when none opened or it stayed open.
bool EscOnPopup(QWidget* window, KeyTo to, const std::function<void()>& open)
{
    bool pressed = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* popup = QApplication::activePopupWidget();
        if (pressed || !popup || !popup->isVisible())
            return;
        pressed = true;
        QWindow* target = to == KeyTo::Popup ? popup->windowHandle() : window->windowHandle();
        QTest::keyClick(target, Qt::Key_Escape);
    });
    poll.start(5);
    open();
    PumpUntil([&] { return pressed && !QApplication::activePopupWidget(); });
    return pressed;
}

TEST(EscOnAPopup, ClosesTheMainWindowsListsAndMenuOnlyAndTheNextEscIsKilepes)
{
    CancelCountingDlg dlg;
    const INT_PTR result = RunModal(dlg, [&] {
        QWidget* window = Window(dlg);
        for (KeyTo to : { KeyTo::Popup, KeyTo::TopLevel }) {
            SCOPED_TRACE(Name(to));
            for (int id : { IDC_BITRATE, IDC_QUALITY }) {
                SCOPED_TRACE(id == IDC_BITRATE ? "Bitráta" : "Minöség");
                auto* combo = qobject_cast<QComboBox*>(Control(dlg, id));
                ASSERT_NE(combo, nullptr);
                const int selected = combo->currentIndex();
                combo->setFocus();
                EXPECT_TRUE(EscOnPopup(window, to, [&] { combo->showPopup(); })) << "the list did not open";
                EXPECT_EQ(combo->currentIndex(), selected) << "Esc chose an entry";
            }
            SCOPED_TRACE("system menu");
            EXPECT_TRUE(EscOnPopup(window, to, [&] { QTest::keyClick(window->windowHandle(), Qt::Key_Space, Qt::AltModifier); }))
                << "the system menu did not open";
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(dlg.nCancel, 0) << "an Esc that closed a popup reached OnCancel";
        }
        QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(dlg.nCancel, 1);
}

class EscInTheFileSelection : public fdd::FolderTest, public ::testing::WithParamInterface<KeyTo>
{
};

TEST_P(EscInTheFileSelection, ClosesItsListOnlyAndTheNextEscCancelsIt)
{
    CFileDialog dlg(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST,
                    "Wave files(*.wav)|*.wav|All files (*.*)|*.*||");
    bool listClosed = false, stayedOpen = false;
    fdd::WhenOpen([&](QFileDialog& dialog) {
        auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        listClosed = EscOnPopup(&dialog, GetParam(), [&] { types->showPopup(); });
        stayedOpen = dialog.isVisible();
        QTest::keyClick(dialog.windowHandle(), Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible()) << "Esc with no list open did not cancel the selection";
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(listClosed) << "the list of file types did not open";
    EXPECT_TRUE(stayedOpen) << "the Esc that closed the list cancelled the selection";
}

INSTANTIATE_TEST_SUITE_P(Keys, EscInTheFileSelection, ::testing::Values(KeyTo::Popup, KeyTo::TopLevel),
                         [](const ::testing::TestParamInfo<KeyTo>& info) {
                             return std::string(info.param == KeyTo::Popup ? "ToThePopup" : "ToTheTopLevelWindow");
                         });

} // namespace
