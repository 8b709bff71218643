// The main window reads well at every size: long paths keep their file
// names whole, every status shows whole and the header ends where the list
// does, the window keeps its top row and a few rows of the list however
// small it is made, and the icons come from an image of the size they are
// shown at. The program also runs these at 1.5 and 2 times the scale
// (QT_SCALE_FACTOR, see tests/CMakeLists.txt), as on denser screens.
#include "DialogDriver.h"

#include "afx/core/AfxResource.h"
#include "afx/core/AfxStyles.h"
#include "afx/win/AfxIcon.h"
#include "resource.h"
#include "support/AfxTestAccess.h"
#include "support/FileListRows.h"
#include "support/StatusTexts.h"
#include "ui/CAboutDlg.h"
#include "ui/CConverterDlg.h"

#include <QApplication>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QScrollBar>
#include <QStyle>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dialogdriver;

namespace {

const std::string kFolder = "/home/anna/Zene/Klasszikus/Bartók Béla - Gyermekeknek és a Concerto zenekarra/CD 1/";
const std::vector<std::string> kNames = {
    "01 - Allegro.wav",
    "02 - Andante tranquillo.wav",
    "03 - Bartók Béla - Zene húros hangszerekre, ütőkre és cselesztára - Adagio.wav",
    "04 - Presto.wav",
    "05 - Finale.wav",
};

QTreeWidget* Tree(CConverterDlg& dlg)
{
    return qobject_cast<QTreeWidget*>(Control(dlg, IDC_FILE_LIST));
}

// The long paths, each with another status: every outcome and a percentage.
void FillWithStatuses(CConverterDlg& dlg)
{
    std::vector<std::string> paths;
    for (const std::string& name : kNames)
        paths.push_back(kFolder + name);
    FillRows(dlg.m_FileList, paths);
    const std::string statuses[] = { kDone, kErrWav, kErrEncoder, kErrCreate, " 42%" };
    for (int i = 0; i < 5; ++i)
        dlg.m_FileList.SetItemText(i, 1, statuses[i].c_str());
}

// The sizes the window is tried at: as it opens, larger, maximised, as
// small as it can be made.
struct Size
{
    const char* name;
    void (*apply)(QWidget* window);
};

const Size kSizes[] = {
    { "as it opens", [](QWidget*) {} },
    { "larger", [](QWidget* window) { window->resize(window->size() * 3 / 2); } },
    { "maximised", [](QWidget* window) { window->showMaximized(); } },
    { "smallest", [](QWidget* window) {
         window->showNormal();
         window->resize(10, 10);
     } },
};

// Runs check at each size of the main window, its list filled.
void AtEverySize(const std::function<void(CConverterDlg& dlg, QWidget* window)>& check)
{
    CConverterDlg dlg;
    RunModal(dlg, [&] {
        FillWithStatuses(dlg);
        QWidget* window = Window(dlg);
        for (const Size& size : kSizes) {
            SCOPED_TRACE(size.name);
            size.apply(window);
            QCoreApplication::processEvents();
            check(dlg, window);
        }
        dlg.EndDialog(IDCANCEL);
    });
}

TEST(ReadableWindow, LongPathsShowTheirFileNamesWholeAndTheStartOfThePath)
{
    AtEverySize([](CConverterDlg& dlg, QWidget*) {
        for (int i = 0; i < static_cast<int>(kNames.size()); ++i) {
            const QString path = QString::fromStdString(kFolder + kNames[static_cast<size_t>(i)]);
            const QString name = QString::fromStdString(kNames[static_cast<size_t>(i)]);
            const QString shown = afx::ListViewShownPath(dlg.m_FileList.m_hWnd, i);
            SCOPED_TRACE(shown.toStdString());
            if (shown == path)
                continue;
            // What stands before the "…" is the start of the path (or of the name).
            const QString start = shown.left(shown.indexOf(u'…'));
            if (shown.endsWith(u'/' + name)) {
                EXPECT_TRUE(path.startsWith(start));
            } else {
                // Only a name too long for the cell on its own is shortened,
                // keeping its start and its extension.
                QTreeWidget* tree = Tree(dlg);
                const int margin = tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1;
                const int text = tree->visualRect(tree->model()->index(i, 0)).width() - 2 * margin;
                EXPECT_GT(tree->fontMetrics().horizontalAdvance(name), text);
                EXPECT_TRUE(name.startsWith(start) && shown.endsWith(QStringLiteral(".wav")) && shown.contains(u'…'));
            }
        }
    });
}

TEST(ReadableWindow, EveryStatusShowsWholeAndTheHeaderEndsWithTheList)
{
    AtEverySize([](CConverterDlg& dlg, QWidget*) {
        QTreeWidget* tree = Tree(dlg);
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            const QModelIndex status = tree->model()->index(i, 1);
            QStyleOptionViewItem option;
            option.initFrom(tree);
            option.rect = tree->visualRect(status);
            EXPECT_LE(tree->itemDelegateForIndex(status)->sizeHint(option, status).width(), option.rect.width())
                << status.data().toString().toStdString() << " is cut";
        }
        // The last column reaches the list's right edge, and no farther.
        EXPECT_EQ(tree->header()->length(), tree->viewport()->width());
        const int bar = tree->verticalScrollBar()->isVisible() ? tree->verticalScrollBar()->width() : 0;
        EXPECT_GE(tree->columnWidth(1), dlg.m_FileList.GetColumnWidth(1) - bar) << "narrower than its own width";
    });
}

TEST(ReadableWindow, KeepsItsTopRowWholeAndAFewRowsOfTheList)
{
    AtEverySize([](CConverterDlg& dlg, QWidget* window) {
        if (window->isMaximized())
            return;
        const QRect client = window->rect();
        QRect topRow;
        for (int id : { IDOK, IDC_CONVERT, IDCANCEL, IDC_BITRATE, IDC_QUALITY }) {
            const QRect control = Control(dlg, id)->geometry();
            EXPECT_TRUE(client.contains(control)) << "control " << id << " is cut";
            topRow |= control;
        }
        for (QLabel* label : window->findChildren<QLabel*>()) {
            EXPECT_TRUE(client.contains(label->geometry())) << label->text().toStdString() << " is cut";
            for (int id : { IDC_BITRATE, IDC_QUALITY })
                EXPECT_FALSE(label->geometry().intersects(Control(dlg, id)->geometry())) << label->text().toStdString();
        }
        // The list lies below the top row and shows at least two rows whole.
        QTreeWidget* tree = Tree(dlg);
        EXPECT_GE(tree->geometry().top(), topRow.bottom());
        int whole = 0;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            whole += tree->viewport()->rect().contains(tree->visualItemRect(tree->topLevelItem(i)));
        EXPECT_GE(whole, 2);
        // The list gives way: the window can be made lower than its template.
        const AfxDlgTemplate* t = AfxFindDialogResource(IDD_MAIN);
        ASSERT_NE(t, nullptr);
        EXPECT_LT(window->minimumHeight(), static_cast<AfxDialogWindow*>(window)->DialogUnitsToPixels(0, 0, t->cx, t->cy).height());
    });
}

// The icon holds an image at each size it is shown at (the 16 and 32 pixel
// pictures, and 48 to 256 rendered from the scalable one): the about box's
// icon at 32 pixels is drawn from the image of 32 times the scale, not
// enlarged from a smaller one, and the windows offer every size to the
// desktop.
TEST(ReadableWindow, IconsAreDrawnFromAnImageOfTheirSize)
{
    CAboutDlg about;
    RunModal(about, [&] {
        QLabel* shown = nullptr;
        for (QLabel* label : Window(about)->findChildren<QLabel*>())
            if (!label->pixmap().isNull())
                shown = label;
        ASSERT_NE(shown, nullptr);
        const QPixmap pixmap = shown->pixmap();
        const int pixels = qRound(32 * qApp->devicePixelRatio());
        EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(32, 32));
        ASSERT_EQ(pixmap.size(), QSize(pixels, pixels));
        const QIcon& icon = afx::IconFromHandle(AfxLoadIcon(IDR_MAINFRAME));
        ASSERT_TRUE(icon.availableSizes().contains(QSize(pixels, pixels))) << pixels;
        EXPECT_EQ(pixmap.toImage().convertToFormat(QImage::Format_ARGB32),
                  icon.pixmap(QSize(pixels, pixels), 1.0).toImage().convertToFormat(QImage::Format_ARGB32));
        about.EndDialog(IDOK);
    });

    CConverterDlg dlg;
    RunModal(dlg, [&] {
        const QList<QSize> sizes = Window(dlg)->windowIcon().availableSizes();
        for (int size : { 16, 32, 48, 64, 128, 256 })
            EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
        dlg.EndDialog(IDCANCEL);
    });
}

} // namespace
