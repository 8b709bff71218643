// Selecting a whole folder of WAV files: creates the files (10,000 unless a
// count is given) in a temporary folder, presses "Kiválasztás" in the main
// window (offscreen), selects them all in the file dialog and confirms. It
// prints the time from confirming to a filled list next to the time of
// putting the same rows straight into the same list, and their ratio. Then
// it drops the same files on the list, as a file manager's drag of them all
// ends there, and then their folder, and prints the time from each drop to
// the filled list; last the process's peak memory. It prints figures; it
// fails on nothing but a wrong row count.
#include "afx/core/AfxMessages.h"
#include "afx/core/AfxStyles.h"
#include "ui/CConverterDlg.h"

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
#include <QTreeWidget>
#include <QUrl>

#include "support/DropUrls.h"

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <vector>

namespace {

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

// Empties the list, drops the URLs on it, and waits until it holds nRows
// rows: the time from the drop to the filled list.
qint64 TimeDrop(CConverterDlg& dlg, const QList<QUrl>& urls, int nRows)
{
    dlg.m_FileList.DeleteAllItems();
    QWidget* list = QApplication::activeModalWidget()->findChild<QTreeWidget*>()->viewport();
    QElapsedTimer clock;
    clock.start();
    if (DropUrls(list, urls) != Qt::CopyAction)
        return -1;
    while (dlg.m_FileList.GetItemCount() != nRows)
        QCoreApplication::processEvents();
    return clock.nsecsElapsed();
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

    // The clock runs from the dialog's confirmation until the handler has
    // returned; then the same rows go straight into the same list.
    QElapsedTimer clock;
    qint64 nsSelect = 0, nsDialog = 0, nsDirect = 0, nsDropFiles = 0, nsDropFolder = 0;
    int nRows = 0;
    CConverterDlg dlg;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] { SelectAllAndConfirm(folder, nFiles, clock, nsSelect); });
        ::SendMessage(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        nsDialog = clock.nsecsElapsed();

        nRows = dlg.m_FileList.GetItemCount();
        std::vector<CString> paths;
        for (int i = 0; i < nRows; ++i)
            paths.push_back(dlg.m_FileList.GetItemText(i, 0));
        clock.start();
        dlg.m_FileList.DeleteAllItems();
        for (int i = 0; i < nRows; ++i)
            dlg.m_FileList.InsertItem(LVIF_TEXT, i, paths[static_cast<size_t>(i)], 0, 0, 0, 0);
        nsDirect = clock.nsecsElapsed();

        QList<QUrl> files;
        for (const CString& path : paths)
            files << QUrl::fromLocalFile(QString::fromUtf8(static_cast<LPCTSTR>(path)));
        nsDropFiles = TimeDrop(dlg, files, nRows);
        nsDropFolder = TimeDrop(dlg, { QUrl::fromLocalFile(folder) }, nRows);
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();

    std::printf("files selected:                     %d (rows listed: %d)\n", nFiles, nRows);
    std::printf("selection change in the dialog:     %10.1f ms\n", Ms(nsSelect));
    std::printf("confirm to filled list (dialog):    %10.1f ms\n", Ms(nsDialog));
    std::printf("same rows put in directly:          %10.1f ms\n", Ms(nsDirect));
    std::printf("ratio dialog / direct:              %10.2f\n", static_cast<double>(nsDialog) / static_cast<double>(nsDirect));
    std::printf("drop of the files to filled list:   %10.1f ms\n", Ms(nsDropFiles));
    std::printf("drop of their folder to filled list:%10.1f ms\n", Ms(nsDropFolder));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory (resident):             %10.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return nRows == nFiles && nsDropFiles > 0 && nsDropFolder > 0 ? 0 : 1;
}
