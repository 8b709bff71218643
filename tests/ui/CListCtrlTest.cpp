// The list view's cells: every text comes back as the bytes it was given,
// UTF-8 or not; a text is set on condition of the row's own text in one
// step; paths longer than their column keep the start of the path and their
// file names in sight, and a cut cell shows its whole text as a tooltip. The
// last column reaches across the rest of the list.
#include "afx/win/CListCtrl.h"
#include "support/AfxTestAccess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QToolTip>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

QTreeWidget* Tree(const CListCtrl& list)
{
    return static_cast<QTreeWidget*>(afx::WidgetFromHandle(list.m_hWnd));
}

// A hidden two-column list of its own, as the headless driver makes it.
class ListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_list.Create(0, CRect(0, 0, 400, 200), nullptr, 1));
        m_list.InsertColumn(0, "Fájl név", LVCFMT_LEFT, 250);
        m_list.InsertColumn(1, "Státusz", LVCFMT_LEFT, 100);
    }

    CListCtrl m_list;
};

struct BytesCase
{
    const char* label;
    std::string bytes;
    QString shown;
};

void PrintTo(const BytesCase& c, std::ostream* os)
{
    *os << c.label;
}

class ListCellBytes : public ListTest, public ::testing::WithParamInterface<BytesCase>
{
};

TEST_P(ListCellBytes, ComeBackAsGivenAndShowReadably)
{
    const BytesCase& c = GetParam();
    ASSERT_EQ(m_list.InsertItem(0, c.bytes.c_str()), 0);
    ASSERT_TRUE(m_list.SetItemText(0, 1, c.bytes.c_str()));
    for (int column : { 0, 1 }) {
        EXPECT_EQ(m_list.GetItemText(0, column).str(), c.bytes) << "column " << column;
        EXPECT_EQ(Tree(m_list)->topLevelItem(0)->text(column), c.shown) << "column " << column;
    }
    // A UTF-8 text over it leaves nothing of the bytes behind.
    ASSERT_TRUE(m_list.SetItemText(0, 0, "Kész."));
    EXPECT_EQ(m_list.GetItemText(0, 0), "Kész.");
}

const QString kReplacement(QChar::ReplacementCharacter);

INSTANTIATE_TEST_SUITE_P(
    Texts, ListCellBytes,
    ::testing::Values(BytesCase{ "Ascii", "/zene/a.wav", "/zene/a.wav" },
                      BytesCase{ "Utf8", "/zene/Bartók Béla/ő.wav", QStringLiteral("/zene/Bartók Béla/ő.wav") },
                      // "szél" and "szõl" in Latin-2, as an old archive names them.
                      BytesCase{ "Latin2", "/zene/sz\xe9l.wav", "/zene/sz" + kReplacement + "l.wav" },
                      BytesCase{ "Latin2Twice", "/\xe1rv\xedzt\xfbr\xf5.wav",
                                 "/" + kReplacement + "rv" + kReplacement + "zt" + kReplacement + "r" + kReplacement + ".wav" },
                      BytesCase{ "CutUtf8Sequence", "/zene/a\xc3", "/zene/a" + kReplacement }),
    [](const auto& info) { return std::string(info.param.label); });

struct SetIfCase
{
    const char* label;
    int nItem;
    std::string itemText;   // what the caller believes column 0 holds
    BOOL bSet;
};

void PrintTo(const SetIfCase& c, std::ostream* os)
{
    *os << c.label;
}

class ListSetItemTextIf : public ListTest, public ::testing::WithParamInterface<SetIfCase>
{
};

TEST_P(ListSetItemTextIf, SetsOnlyWhileTheRowHoldsTheText)
{
    const SetIfCase& c = GetParam();
    m_list.InsertItem(0, "/zene/sz\xe9l.wav");
    m_list.InsertItem(1, "/zene/b.wav");
    m_list.SetItemText(0, 1, "régi");
    m_list.SetItemText(1, 1, "régi");
    EXPECT_EQ(m_list.SetItemTextIf(c.nItem, c.itemText.c_str(), 1, " 50%"), c.bSet);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(m_list.GetItemText(i, 1), c.bSet && i == c.nItem ? " 50%" : "régi") << "row " << i;
    EXPECT_EQ(m_list.GetItemText(0, 0).str(), "/zene/sz\xe9l.wav");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ListSetItemTextIf,
    ::testing::Values(SetIfCase{ "RowHoldsIt", 1, "/zene/b.wav", TRUE },
                      SetIfCase{ "RowHoldsItsBytes", 0, "/zene/sz\xe9l.wav", TRUE },
                      SetIfCase{ "RowHoldsAnother", 1, "/zene/c.wav", FALSE },
                      // Shown alike ("sz\uFFFDl.wav"), but other bytes: another file.
                      SetIfCase{ "RowHoldsOtherBytesShownAlike", 0, "/zene/sz\xe1l.wav", FALSE },
                      SetIfCase{ "AnotherRowHoldsIt", 0, "/zene/b.wav", FALSE },
                      SetIfCase{ "NoSuchRow", 2, "/zene/b.wav", FALSE },
                      SetIfCase{ "NegativeRow", -1, "/zene/b.wav", FALSE }),
    [](const auto& info) { return std::string(info.param.label); });

// Three files in one long folder, in a column far narrower than their paths.
class ListLongPaths : public ListTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ListTest::SetUp());
        const std::string folder = "/home/anna/Zene/Klasszikus/Bartók Béla - Gyermekeknek/CD 1/";
        for (const char* name : { "01 - Játék.wav", "02 - Gyermekdal.wav", "03 - Kanásztánc.wav" })
            m_list.InsertItem(m_list.GetItemCount(), (folder + name).c_str());
        m_list.InsertItem(m_list.GetItemCount(), "/a.wav");
        Tree(m_list)->show();
        QCoreApplication::processEvents();
    }

    QRect Cell(int nRow, int nColumn) const
    {
        QTreeWidget* tree = Tree(m_list);
        return tree->visualItemRect(tree->topLevelItem(nRow)).intersected(
            QRect(tree->header()->sectionViewportPosition(nColumn), 0, tree->columnWidth(nColumn), 1 << 20));
    }

    // The tooltip that a pointer resting on the cell brings up ("" for none).
    QString TipAt(int nRow, int nColumn) const
    {
        // A tip goes a moment after it is told to.
        QToolTip::hideText();
        QElapsedTimer timer;
        timer.start();
        while (QToolTip::isVisible() && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QWidget* viewport = Tree(m_list)->viewport();
        const QPoint pos = Cell(nRow, nColumn).center();
        QHelpEvent event(QEvent::ToolTip, pos, viewport->mapToGlobal(pos));
        QApplication::sendEvent(viewport, &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }
};

TEST_F(ListLongPaths, ShowTheStartOfThePathAndTheWholeFileName)
{
    QTreeWidget* tree = Tree(m_list);
    const QImage shown = tree->viewport()->grab().toImage();
    std::vector<QImage> cells;
    for (int i = 0; i < 3; ++i) {
        const std::string path = m_list.GetItemText(i, 0).str();
        const QString text = afx::ListViewShownPath(m_list.m_hWnd, i);
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(text.startsWith(QStringLiteral("/home/a")));
        EXPECT_TRUE(text.contains(QStringLiteral("…")));
        EXPECT_TRUE(text.endsWith(QString::fromStdString(path.substr(path.rfind('/')))));
        cells.push_back(shown.copy(Cell(i, 0)));
    }
    EXPECT_EQ(afx::ListViewShownPath(m_list.m_hWnd, 3), QStringLiteral("/a.wav"));
    // Cut at the end, all three would read ".../Bartók Béla - Gyermeke...".
    EXPECT_NE(cells[0], cells[1]);
    EXPECT_NE(cells[0], cells[2]);
    EXPECT_NE(cells[1], cells[2]);
}

// Each column keeps the width it was given; the last one is drawn across
// what the others leave of the list, never narrower than its own width.
TEST_F(ListLongPaths, LastColumnFillsTheRestNeverNarrowerThanItsOwnWidth)
{
    QTreeWidget* tree = Tree(m_list);
    const int list = tree->viewport()->width();
    for (int first : { 0, 50, 250, list - 100, list - 99, 1000 }) {
        SCOPED_TRACE(first);
        ASSERT_TRUE(m_list.SetColumnWidth(0, first));
        QCoreApplication::processEvents();
        EXPECT_EQ(m_list.GetColumnWidth(0), first);
        EXPECT_EQ(m_list.GetColumnWidth(1), 100);
        EXPECT_EQ(tree->columnWidth(0), first);
        EXPECT_EQ(tree->columnWidth(1), std::max(100, list - first));
    }
    // A column the user drags wider keeps that width.
    tree->header()->resizeSection(0, 120);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_list.GetColumnWidth(0), 120);
    EXPECT_EQ(tree->columnWidth(1), list - 120);
    // The list grows: so does its last column.
    tree->resize(tree->width() + 60, tree->height());
    QCoreApplication::processEvents();
    EXPECT_EQ(tree->columnWidth(1), list + 60 - 120);
    EXPECT_EQ(m_list.GetColumnWidth(1), 100);
}

TEST_F(ListLongPaths, ShowTheWholeTextOfACutCellAsATooltip)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(TipAt(i, 0).toStdString(), m_list.GetItemText(i, 0).str()) << "row " << i;
    EXPECT_EQ(TipAt(3, 0), QString()) << "a path that fits needs no tooltip";
    m_list.SetItemText(0, 1, "Mp3 fájl létrehozás probléma. Mp3 fájl létrehozás probléma.");
    EXPECT_EQ(TipAt(0, 1).toStdString(), "Mp3 fájl létrehozás probléma. Mp3 fájl létrehozás probléma.");
}

} // namespace
