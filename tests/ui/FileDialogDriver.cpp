/*
 * Scripts a modal file dialog from inside its own event loop. A test queues its steps first and
 * then makes the blocking call that opens the dialog; a timer finds the open dialog and hands it
 * to the steps, which show a folder, choose or type names, and confirm or cancel. The helpers
 * reach the dialog's views and name field by object name and share no state beyond the dialog
 * itself. The fixture restores the working directory after each test.
 */
#include "FileDialogDriver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QTreeView>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

namespace filedialogdriver {

namespace {

QFileDialog* OpenDialog()
{
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
        return dialog;
    // Falls back to visible top-level windows, so a dialog that is not the active modal widget is
    // still found.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// The view the dialog shows its files in: the list or the detail view, which
// share one model and one selection.
QAbstractItemView* List(QFileDialog& dialog)
{
    auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
    if (list && list->isVisible())
        return list;
    return dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
}

QLineEdit* Edit(QFileDialog& dialog)
{
    return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// Looks once and, if no dialog is up, queues another look 10 ms later. The steps are captured by
// value because WhenOpen has long returned by then.
void Poll(std::function<void(QFileDialog&)> steps, int nTriesLeft)
{
    QFileDialog* dialog = OpenDialog();
    if (!dialog) {
        if (nTriesLeft > 0)
            QTimer::singleShot(10, [steps, nTriesLeft] { Poll(steps, nTriesLeft - 1); });
        else
            ADD_FAILURE() << "no file dialog opened";
        return;
    }
    steps(*dialog);
    // A failed ASSERT only returns from the steps, so without this the modal loop would keep
    // running and the test would hang.
    if (dialog->isVisible())
        dialog->reject();
}

} // namespace

void CreateFiles(const QString& folder, const QStringList& names)
{
    for (const QString& name : names) {
        QFile file(folder + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << file.fileName().toStdString();
    }
}

void WhenOpen(std::function<void(QFileDialog&)> steps)
{
    // Fires only once an event loop runs, normally the dialog's own. With 1000 retries 10 ms
    // apart, it gives up after roughly 10 seconds.
    QTimer::singleShot(0, [steps] { Poll(steps, 1000); });
}

void ShowFolder(QFileDialog& dialog, const QString& folder, int nEntries)
{
    dialog.setDirectory(folder);
    QAbstractItemView* list = List(dialog);
    ASSERT_NE(list, nullptr);
    QElapsedTimer timer;
    timer.start();
    // The model fills through the event loop, so events must be processed here; the root index is
    // read afresh on each pass.
    while (list->model()->rowCount(list->rootIndex()) != nEntries && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(list->model()->rowCount(list->rootIndex()), nEntries) << "the folder was not listed in time";
}

QStringList ListedNames(QFileDialog& dialog)
{
    QAbstractItemView* list = List(dialog);
    QStringList names;
    for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row)
        names << list->model()->index(row, 0, list->rootIndex()).data().toString();
    return names;
}

void SelectFiles(QFileDialog& dialog, const QStringList& names)
{
    QAbstractItemView* list = List(dialog);
    QAbstractItemModel* model = list->model();
    QHash<QString, QModelIndex> rows;
    for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
        QModelIndex index = model->index(row, 0, list->rootIndex());
        rows.insert(index.data().toString(), index);
    }
    // Collected first and applied in one call; a name that is not listed returns before the view's
    // selection changes.
    QItemSelection selection;
    for (const QString& name : names) {
        ASSERT_TRUE(rows.contains(name)) << name.toStdString() << " is not listed";
        selection.select(rows[name], rows[name]);
    }
    // A click moves the focus into the list; the dialog then writes the
    // selection into the file-name field.
    list->setFocus();
    list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void SelectAll(QFileDialog& dialog)
{
    QAbstractItemView* list = List(dialog);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
}

QString FileNameText(QFileDialog& dialog)
{
    return Edit(dialog)->text();
}

void TypeFileName(QFileDialog& dialog, const QString& text)
{
    QLineEdit* edit = Edit(dialog);
    edit->setFocus();
    edit->setText(text);
}

void Confirm(QFileDialog& dialog)
{
    // The override is protected in QFileDialog, so the call goes through the public base and still
    // dispatches virtually.
    static_cast<QDialog&>(dialog).accept();   // QFileDialog::accept checks the files first
}

void ConfirmAsEnterDoes(QFileDialog& dialog)
{
    QMetaObject::invokeMethod(&dialog, "accept", Qt::DirectConnection);
}

void Cancel(QFileDialog& dialog)
{
    dialog.reject();
}

void FolderTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    m_folder = m_dir.path();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    m_cwd = cwd;
}

void FolderTest::TearDown()
{
    // Runs before m_dir is destroyed, so its folder is no longer the current directory when it is
    // removed.
    ASSERT_EQ(chdir(m_cwd.c_str()), 0);
}

} // namespace filedialogdriver
