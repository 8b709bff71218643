// Dialogs built from their templates: placement in dialog units converted by
// the font's base units, tab order, texts that fit their controls, the about
// box's controls and keys, the combo box messages, and a template that does
// not exist, and a modal box that never leaves its owner dead. The program also runs these at twice the scale
// (QT_SCALE_FACTOR=2, see tests/CMakeLists.txt).
#include "DialogDriver.h"

#include "afx/core/AfxResource.h"
#include "afx/core/AfxStyles.h"
#include "afx/win/CMenu.h"
#include "resource.h"
#include "support/AfxTestAccess.h"
#include "ui/CAboutDlg.h"
#include "ui/CConverterDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstring>
#include <vector>

using namespace dialogdriver;

namespace {

// Dialog units to pixels, rounded half away from zero as Win32's MulDiv.
int Scale(int du, int base, int div)
{
    return static_cast<int>(std::lround(static_cast<double>(du) * base / div));
}

struct BaseUnits
{
    int x, y;
};

BaseUnits BaseUnitsOf(const QWidget* window)
{
    QFontMetrics metrics(window->font());
    int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return { (letters + 26) / 52, metrics.height() };
}

// Every control where its template puts it; combo boxes keep their closed
// height, icons their icon size, one-line texts may grow to their width.
void ExpectLaidOutAsTemplate(const CDialog& dlg, UINT nIDTemplate)
{
    const AfxDlgTemplate* t = AfxFindDialogResource(nIDTemplate);
    ASSERT_NE(t, nullptr);
    QWidget* window = Window(dlg);
    EXPECT_EQ(window->font().pointSize(), 8);
    const BaseUnits base = BaseUnitsOf(window);
    EXPECT_EQ(window->size(), QSize(Scale(t->cx, base.x, 4), Scale(t->cy, base.y, 8)));

    const QList<QWidget*> children = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    std::vector<QWidget*> controls;
    for (QWidget* child : children)
        if (afx::HandleFromWidget(child))
            controls.push_back(child);
    ASSERT_EQ(static_cast<int>(controls.size()), t->itemCount);
    for (int i = 0; i < t->itemCount; ++i) {
        const AfxDlgItem& item = t->items[i];
        SCOPED_TRACE(testing::Message() << "control " << i << " (" << item.className << ")");
        QRect r = controls[static_cast<size_t>(i)]->geometry();   // created in template order
        EXPECT_EQ(r.x(), Scale(item.x, base.x, 4));
        EXPECT_EQ(r.y(), Scale(item.y, base.y, 8));
        if (std::strcmp(item.className, "STATIC") == 0 && (item.style & 0x1F) == SS_ICON) {
            EXPECT_EQ(r.size(), QSize(32, 32));
            continue;
        }
        if (std::strcmp(item.className, "STATIC") == 0) {
            auto* label = qobject_cast<QLabel*>(controls[static_cast<size_t>(i)]);
            EXPECT_EQ(r.width(), std::max(Scale(item.cx, base.x, 4), label->fontMetrics().horizontalAdvance(label->text())));
        } else {
            EXPECT_EQ(r.width(), Scale(item.cx, base.x, 4));
        }
        if (std::strcmp(item.className, "COMBOBOX") != 0) {
            EXPECT_EQ(r.height(), Scale(item.cy, base.y, 8));
        }
    }
}

TEST(TemplateDialog, TheMainWindowIsLaidOutAsItsTemplateAndTabsInTemplateOrder)
{
    CConverterDlg dlg;
    RunModal(dlg, [&] {
        ExpectLaidOutAsTemplate(dlg, IDD_MAIN);
        QWidget* window = Window(dlg);
        EXPECT_NE(window->minimumSize(), window->maximumSize()) << "resizable frame";

        // Tab walks the tab stops in template order and comes round again.
        const int order[] = { IDOK, IDCANCEL, IDC_FILE_LIST, IDC_CONVERT, IDC_BITRATE, IDC_QUALITY, IDOK };
        EXPECT_EQ(QApplication::focusWidget(), Control(dlg, order[0]));
        for (size_t i = 1; i < std::size(order); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), Control(dlg, order[i])) << "stop " << i;
        }
        dlg.EndDialog(IDCANCEL);
    });
}

// Every text shows whole at the dialog's font: a button's caption within the
// button's contents, a static's text within its rectangle, every entry of a
// combo box within the closed box's text field, the list's headings within
// their columns. (Run at QT_SCALE_FACTOR=2 too.)
void ExpectTextsFit(const CDialog& dlg)
{
    for (QWidget* child : Window(dlg)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QFontMetrics metrics = child->fontMetrics();
        if (auto* button = qobject_cast<QPushButton*>(child)) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            QString shown = button->text();
            shown.remove(u'&');
            EXPECT_LE(metrics.horizontalAdvance(shown), contents.width()) << shown.toStdString();
            EXPECT_LE(metrics.height(), contents.height()) << shown.toStdString();
        } else if (auto* label = qobject_cast<QLabel*>(child); label && label->pixmap().isNull()) {
            EXPECT_LE(metrics.horizontalAdvance(label->text()), label->contentsRect().width()) << label->text().toStdString();
            EXPECT_LE(metrics.height(), label->contentsRect().height()) << label->text().toStdString();
        } else if (auto* combo = qobject_cast<QComboBox*>(child)) {
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = false;
            const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
            for (int i = 0; i < combo->count(); ++i)
                EXPECT_LE(metrics.horizontalAdvance(combo->itemText(i)), field.width()) << combo->itemText(i).toStdString();
            EXPECT_LE(metrics.height(), field.height());
        } else if (auto* tree = qobject_cast<QTreeWidget*>(child)) {
            QHeaderView* header = tree->header();
            for (int i = 0; i < header->count(); ++i)
                EXPECT_LE(header->sectionSizeHint(i), header->sectionSize(i)) << tree->headerItem()->text(i).toStdString();
        }
    }
}

TEST(TemplateDialog, EveryTextFitsItsControl)
{
    CConverterDlg main;
    RunModal(main, [&] {
        ExpectTextsFit(main);
        main.EndDialog(IDCANCEL);
    });
    CAboutDlg about;
    RunModal(about, [&] {
        ExpectTextsFit(about);
        about.EndDialog(IDCANCEL);
    });
}

struct AboutKey
{
    const char* name;
    void (*press)(CWnd& dlg);
    INT_PTR result;
};

TEST(TemplateDialog, TheAboutBoxShowsItsTextsAndEndsWithOkOrCancel)
{
    const AboutKey keys[] = {
        { "Enter", [](CWnd&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }, IDOK },
        { "OK", [](CWnd& dlg) { QTest::mouseClick(Control(dlg, IDOK), Qt::LeftButton); }, IDOK },
        { "Esc", [](CWnd&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }, IDCANCEL },
        { "close box", [](CWnd& dlg) { Window(dlg)->close(); }, IDCANCEL },
    };
    for (const AboutKey& key : keys) {
        SCOPED_TRACE(key.name);
        CAboutDlg dlg;
        INT_PTR result = RunModal(dlg, [&] {
            ExpectLaidOutAsTemplate(dlg, IDD_ABOUTBOX);
            QWidget* window = Window(dlg);
            EXPECT_EQ(window->windowTitle().toStdString(), "Kavró");
            EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "modal frame: fixed size";

            std::vector<std::string> texts;
            bool iconShown = false;
            for (QLabel* label : window->findChildren<QLabel*>()) {
                if (!label->pixmap().isNull())
                    iconShown = label->pixmap().deviceIndependentSize() == QSizeF(32, 32);
                else
                    texts.push_back(label->text().toStdString());
            }
            EXPECT_TRUE(iconShown);
            ASSERT_EQ(texts.size(), 3u);
            EXPECT_EQ(texts[0], " Verziószám 0.2");
            EXPECT_EQ(texts[2], "Kavró, magyar nyelvü mp3 tömörítö");

            // A dialog without minimise and maximise boxes: Move and Close.
            CMenu* pMenu = dlg.GetSystemMenu(FALSE);
            ASSERT_NE(pMenu, nullptr);
            ASSERT_EQ(pMenu->GetMenuItemCount(), 3);
            EXPECT_EQ(pMenu->GetMenuItemID(0), static_cast<UINT>(SC_MOVE));
            EXPECT_EQ(pMenu->GetMenuItemID(2), static_cast<UINT>(SC_CLOSE));

            EXPECT_EQ(QApplication::focusWidget(), Control(dlg, IDOK));
            key.press(dlg);
        });
        EXPECT_EQ(result, key.result);
    }
}

// Notes the WindowActivate events of a window.
struct ActivationSpy : QObject
{
    explicit ActivationSpy(QObject* window) { window->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        bActivated |= event->type() == QEvent::WindowActivate;
        return false;
    }
    bool bActivated = false;
};

// A modal box never leaves its owner dead. Minimised (its title bar's
// button), it takes its owner with it, and comes back in front and active
// when the owner is shown again; activated by the window system while the
// box is open (a compositor may minimise the box without telling), the
// owner hands the activation on to the box.
TEST(ModalBox, NeverLeavesItsOwnerDead)
{
    struct Case
    {
        const char* name;
        bool bMinimiseBox;
        std::function<void(QWidget* owner)> bringBack;
    };
    const Case cases[] = {
        { "minimised, then the owner shown again", true, [](QWidget* owner) { owner->showNormal(); } },
        { "the owner activated", false,
          [](QWidget* owner) {
              ActivationSpy spy(owner);
              owner->activateWindow();
              PumpUntil([&] { return spy.bActivated; });
          } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDialog owner(IDD_ABOUTBOX);
        RunModal(owner, [&] {
            QWidget* ownerWindow = Window(owner);
            CDialog box(IDD_ABOUTBOX, &owner);
            RunModal(box, [&] {
                QWidget* boxWindow = Window(box);
                if (c.bMinimiseBox) {
                    boxWindow->showMinimized();
                    PumpUntil([&] { return ownerWindow->isMinimized(); });
                    // The window system's own reports of the two minimised
                    // windows (queued by now) come before the owner is shown.
                    QCoreApplication::processEvents();
                }
                c.bringBack(ownerWindow);
                PumpUntil([&] {
                    return QApplication::activeWindow() == boxWindow && !boxWindow->isMinimized() && !ownerWindow->isMinimized();
                });
                box.EndDialog(IDOK);
            });
            owner.EndDialog(IDOK);
        });
    }
}

struct ComboCase
{
    int setIndex;
    LRESULT setResult;
    int selection;
};

TEST(TemplateDialog, ComboBoxesAnswerTheirMessagesAsWin32Does)
{
    const ComboCase cases[] = { { 0, 0, 0 }, { 5, 5, 5 }, { -1, CB_ERR, -1 }, { 3, 3, 3 }, { 6, CB_ERR, -1 }, { 2, 2, 2 } };
    CConverterDlg dlg;
    RunModal(dlg, [&] {
        HWND hCombo = dlg.GetDlgItem(IDC_BITRATE)->m_hWnd;
        for (const ComboCase& c : cases) {
            SCOPED_TRACE(c.setIndex);
            EXPECT_EQ(::SendMessage(hCombo, CB_SETCURSEL, static_cast<WPARAM>(c.setIndex), 0), c.setResult);
            EXPECT_EQ(::SendMessage(hCombo, CB_GETCURSEL, 0, 0), c.selection);
        }
        char text[16] = "";
        EXPECT_EQ(::SendMessage(hCombo, CB_GETLBTEXTLEN, 2, 0), 4);
        EXPECT_EQ(::SendMessage(hCombo, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(text)), 4);
        EXPECT_STREQ(text, "112k");
        EXPECT_EQ(::SendMessage(hCombo, CB_GETLBTEXT, 6, reinterpret_cast<LPARAM>(text)), CB_ERR);
        // Adding keeps the selection as it is, none included.
        ::SendMessage(hCombo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        EXPECT_EQ(::SendMessage(hCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("320k")), 6);
        EXPECT_EQ(::SendMessage(hCombo, CB_GETCURSEL, 0, 0), -1);
        EXPECT_EQ(::SendMessage(hCombo, CB_GETCOUNT, 0, 0), 7);
        dlg.EndDialog(IDCANCEL);
    });
}

TEST(TemplateDialog, ATemplateThatDoesNotExistGivesMinusOne)
{
    CDialog dlg(4242);
    EXPECT_EQ(dlg.DoModal(), -1);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

} // namespace
