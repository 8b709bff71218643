// Selecting a whole folder of WAV files: creates the files (10,000 unless a
// count is given) in a temporary folder, selects them all in the offscreen
// file dialog and confirms, and prints the time from confirming to a filled
// list next to the time of inserting the same rows straight into a list
// control, and their ratio. It prints figures; it passes or fails on nothing
// but a wrong row count.
#include "afx/core/AfxStyles.h"
#include "afx/core/CRect.h"
#include "afx/win/CListCtrl.h"
#include "ui/CMultiFileDialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const char* const kFilter = "Wave files(*.wav)|*.wav|All files (*.*)|*.*||";

// The view the dialog shows its files in (list or detail view; they share
// one model and one selection).
QAbstractItemView* FileView(QFileDialog& dialog)
{
    auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
    if (list && list->isVisible())
        return list;
    return dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
}

// Waits for the folder to be listed, selects every entry in one change as a
// click on the first and a shift-click on the last do, and confirms; the
// clock starts at the confirmation.
void SelectAllAndConfirm(const QString& folder, int nFiles, QElapsedTimer& clock, qint64& nsSelect)
{
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
        QTimer::singleShot(10, [&, folder, nFiles] { SelectAllAndConfirm(folder, nFiles, clock, nsSelect); });
        return;
    }
    dialog->setDirectory(folder);
    QAbstractItemView* view = FileView(*dialog);
    QAbstractItemModel* model = view->model();
    QElapsedTimer wait;
    wait.start();
    while (model->rowCount(view->rootIndex()) < nFiles && wait.elapsed() < 300000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QModelIndex first = model->index(0, 0, view->rootIndex());
    QModelIndex last = model->index(model->rowCount(view->rootIndex()) - 1, 0, view->rootIndex());
    view->setFocus();
    QElapsedTimer selectClock;
    selectClock.start();
    view->selectionModel()->select(QItemSelection(first, last),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    nsSelect = selectClock.nsecsElapsed();
    clock.start();
    static_cast<QDialog*>(dialog)->accept();
}

double Ms(qint64 ns)
{
    return static_cast<double>(ns) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int nFiles = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (nFiles < 2) {
        std::fprintf(stderr, "usage: %s [number of files, at least 2]\n", argv[0]);
        return 2;
    }

    QTemporaryDir dir;
    const QString folder = dir.path();
    for (int i = 0; i < nFiles; ++i) {
        QFile file(folder + QStringLiteral("/take-%1.wav").arg(i, 5, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(file.fileName()));
            return 1;
        }
    }

    CListCtrl list;
    list.Create(0, CRect(0, 0, 600, 400), nullptr, 1000);
    list.InsertColumn(0, "Fájl", LVCFMT_LEFT, 400);
    list.InsertColumn(1, "Állapot", LVCFMT_LEFT, 150);

    // Through the dialog: the same steps as the "Kiválasztás" handler.
    QElapsedTimer clock;
    qint64 nsSelect = 0;
    QTimer::singleShot(0, [&] { SelectAllAndConfirm(folder, nFiles, clock, nsSelect); });
    std::vector<CString> paths;
    {
        CMultiFileDialog dlg(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST,
                             kFilter, nullptr);
        if (dlg.DoModal() == IDOK) {
            list.DeleteAllItems();
            POSITION pos = dlg.GetStartPosition();
            int i = 0;
            while (pos) {
                CString strPath = dlg.GetNextPathName(pos);
                list.InsertItem(LVIF_TEXT, i, strPath, 0, 0, 0, 0);
                i++;
            }
        }
    }
    const qint64 nsDialog = clock.nsecsElapsed();
    const int nRows = list.GetItemCount();
    for (int i = 0; i < nRows; ++i)
        paths.push_back(list.GetItemText(i, 0));

    // The same rows straight into a fresh list control.
    CListCtrl direct;
    direct.Create(0, CRect(0, 0, 600, 400), nullptr, 1001);
    direct.InsertColumn(0, "Fájl", LVCFMT_LEFT, 400);
    direct.InsertColumn(1, "Állapot", LVCFMT_LEFT, 150);
    clock.start();
    direct.DeleteAllItems();
    for (int i = 0; i < static_cast<int>(paths.size()); ++i)
        direct.InsertItem(LVIF_TEXT, i, paths[static_cast<size_t>(i)], 0, 0, 0, 0);
    const qint64 nsDirect = clock.nsecsElapsed();

    std::printf("files selected:                     %d (rows listed: %d)\n", nFiles, nRows);
    std::printf("selection change in the dialog:     %10.1f ms\n", Ms(nsSelect));
    std::printf("confirm to filled list (dialog):    %10.1f ms\n", Ms(nsDialog));
    std::printf("same rows inserted directly:        %10.1f ms\n", Ms(nsDirect));
    std::printf("ratio dialog / direct:              %10.2f\n", static_cast<double>(nsDialog) / static_cast<double>(nsDirect));
    return nRows == nFiles ? 0 : 1;
}
