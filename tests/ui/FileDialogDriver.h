// Drives the framework's file dialog in tests: the steps run inside the
// dialog's modal loop, on the real (offscreen) QFileDialog, and pick folders
// and files the way a user's clicks do.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>

class QFileDialog;

namespace filedialogdriver {

// Creates empty files of the names in folder.
void CreateFiles(const QString& folder, const QStringList& names);

// The next file dialog that opens runs the steps. Steps end by confirming or
// cancelling; a dialog they leave open (a failed assertion) is cancelled.
void WhenOpen(std::function<void(QFileDialog&)> steps);

// Shows the folder and waits until the list holds nEntries entries.
void ShowFolder(QFileDialog& dialog, const QString& folder, int nEntries);

// Selects the named entries of the folder shown, in this order, as one change
// of the list's selection (a click and a shift-click).
void SelectFiles(QFileDialog& dialog, const QStringList& names);

// Selects every entry of the folder shown, as Ctrl+A in the list does.
void SelectAll(QFileDialog& dialog);

// The file-name field's text, and setting it as the user types it.
QString FileNameText(QFileDialog& dialog);
void TypeFileName(QFileDialog& dialog, const QString& text);

// The names the list shows for the folder, in the list's order.
QStringList ListedNames(QFileDialog& dialog);

void Confirm(QFileDialog& dialog);
// Confirms as Enter in the dialog does: the dialog checks that the files
// exist (and goes into a folder named instead) before it takes them.
void ConfirmAsEnterDoes(QFileDialog& dialog);
void Cancel(QFileDialog& dialog);

// A test with a folder of its own (m_folder) that puts the test program's
// current directory back afterwards: a confirmed file dialog moves it.
class FolderTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QTemporaryDir m_dir;
    QString m_folder;
    std::string m_cwd;
};

} // namespace filedialogdriver
