// What assistive technology is told, on the offscreen platform: which static
// text labels which control (the layer pairs them by place in the template),
// as Qt's accessibility interfaces report it. (That it reaches a screen
// reader over AT-SPI, with the list's status changes, is checked end to end.)
#include "DialogDriver.h"

#include "afx/core/AfxResource.h"
#include "afx/core/AfxStyles.h"
#include "resource.h"
#include "support/AfxTestAccess.h"
#include "ui/CConverterDlg.h"

#include <QAccessible>
#include <QLabel>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace dialogdriver;

namespace {

const DWORD kChild = WS_CHILD | WS_VISIBLE;

// A dialog window of a template with the given controls, created.
struct LineWindow
{
    explicit LineWindow(std::vector<AfxDlgItem> controls)
        : items(std::move(controls)),
          dlgTemplate{ 900, TRUE, 0, 0, 200, 100, WS_POPUP | WS_CAPTION | DS_SETFONT, 0, "Próba", "MS Sans Serif", 8,
                       items.data(), static_cast<int>(items.size()) },
          window(dlgTemplate, nullptr)
    {
        window.CreateControls();
    }

    QWidget* Control(int nID)
    {
        for (QWidget* child : window.findChildren<QWidget*>())
            if (HWND h = afx::HandleFromWidget(child); h && afx::ControlIdFromHandle(h) == nID)
                return child;
        return nullptr;
    }

    std::vector<AfxDlgItem> items;
    AfxDlgTemplate dlgTemplate;
    AfxDialogWindow window;
};

// A line of a template: a static text "Szöveg:" at 10,9 (8 units high) whose
// right edge is textRight, and one control of the given class at x, y.
struct PairCase
{
    const char* label;
    int textRight;
    int textY;
    const char* className;
    int x, y;
    bool labelled;
};

void PrintTo(const PairCase& c, std::ostream* os)
{
    *os << c.label;
}

class StaticLabels : public ::testing::TestWithParam<PairCase>
{
};

TEST_P(StaticLabels, AStaticLabelsTheComboBoxItEndsJustLeftOf)
{
    const PairCase& c = GetParam();
    DWORD style = kChild;
    if (std::string(c.className) == "COMBOBOX")
        style |= CBS_DROPDOWNLIST;
    else if (std::string(c.className) == "SysListView32")
        style |= LVS_REPORT;
    LineWindow line({ { 7, c.className, "", 0, c.x, c.y, 48, 55, style, 0 },
                      { IDC_STATIC, "STATIC", "Szöveg:", 0, 10, c.textY, c.textRight - 10, 8, kChild | SS_LEFT, 0 } });
    auto* label = qobject_cast<QLabel*>(line.Control(IDC_STATIC));
    QWidget* control = line.Control(7);
    ASSERT_NE(label, nullptr);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(label->buddy(), c.labelled ? control : nullptr);

    // Qt's accessibility reads the pair as the control's labelled-by relation.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
    ASSERT_NE(iface, nullptr);
    const auto relations = iface->relations(QAccessible::Label);
    EXPECT_EQ(relations.size(), c.labelled ? 1 : 0);
    if (!relations.isEmpty()) {
        EXPECT_EQ(relations.first().first->object(), label);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Places, StaticLabels,
    ::testing::Values(PairCase{ "OneUnitBeforeACombo", 98, 9, "COMBOBOX", 99, 7, true },
                      PairCase{ "RightAtTheCombosEdge", 99, 9, "COMBOBOX", 99, 7, true },
                      PairCase{ "FourUnitsBefore", 95, 9, "COMBOBOX", 99, 7, true },
                      PairCase{ "FiveUnitsBefore", 94, 9, "COMBOBOX", 99, 7, false },
                      PairCase{ "ReachingIntoTheCombo", 100, 9, "COMBOBOX", 99, 7, false },
                      PairCase{ "RightOfTheCombo", 98, 9, "COMBOBOX", 20, 7, false },
                      PairCase{ "ALineBelow", 98, 30, "COMBOBOX", 99, 7, false },
                      PairCase{ "BesideTheDropDownPart", 98, 40, "COMBOBOX", 99, 7, false },
                      PairCase{ "BeforeAList", 98, 9, "SysListView32", 99, 7, false },
                      PairCase{ "BeforeAButton", 98, 9, "BUTTON", 99, 7, false }),
    [](const ::testing::TestParamInfo<PairCase>& info) { return std::string(info.param.label); });

TEST(StaticLabels, TheNearestOfTwoControlsIsLabelled)
{
    LineWindow line({ { 7, "COMBOBOX", "", 0, 104, 7, 40, 55, kChild | CBS_DROPDOWNLIST, 0 },
                      { 8, "COMBOBOX", "", 0, 101, 7, 2, 55, kChild | CBS_DROPDOWNLIST, 0 },
                      { IDC_STATIC, "STATIC", "Szöveg:", 0, 10, 9, 90, 8, kChild | SS_LEFT, 0 } });
    auto* label = qobject_cast<QLabel*>(line.Control(IDC_STATIC));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->buddy(), line.Control(8));
}

// The main window's two texts label their combo boxes, though the template
// lists them after the combo boxes; the buttons and the list name
// themselves.
TEST(StaticLabels, TheMainWindowsCombosAreLabelledByTheTextsBeforeThem)
{
    CConverterDlg dlg;
    RunModal(dlg, [&] {
        const std::pair<int, const char*> expected[] = { { IDC_BITRATE, "Bitráta:" }, { IDC_QUALITY, "Minöség:" },
                                                         { IDC_FILE_LIST, nullptr }, { IDOK, nullptr } };
        for (const auto& [id, text] : expected) {
            SCOPED_TRACE(id);
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(Control(dlg, id));
            ASSERT_NE(iface, nullptr);
            std::vector<std::string> labels;
            for (const auto& relation : iface->relations(QAccessible::Label))
                labels.push_back(relation.first->text(QAccessible::Name).toStdString());
            EXPECT_EQ(labels, text ? std::vector<std::string>{ text } : std::vector<std::string>{});
        }
        dlg.EndDialog(IDCANCEL);
    });
}

} // namespace
