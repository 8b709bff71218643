#include "afx/win/CFileDialog.h"

#include "afx/core/AfxFileNames.h"
#include "afx/core/AfxStyles.h"
#include "afx/core/AfxUnsupported.h"
#include "afx/win/detail/AfxCommDlg.h"
#include "afx/win/detail/AfxModalOwnerFilter.h"
#include "afx/win/detail/AfxPopupEscapeFilter.h"
#include "afx/win/detail/AfxWindow.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QTreeView>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <unistd.h>

IMPLEMENT_DYNAMIC(CFileDialog, CWnd)

namespace {

constexpr DWORD kSupportedFlags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_ENABLEHOOK | OFN_ALLOWMULTISELECT
                                | OFN_FILEMUSTEXIST | OFN_EXPLORER;

// Answers a size request: the text's size with its terminator, whatever the
// buffer size; the text itself only when it fits. A buffer that is too small
// gets an empty text, so the caller never takes a cut path for a real one.
LRESULT ReplyText(const QByteArray& text, WPARAM nSize, LPARAM lParam)
{
    size_t needed = static_cast<size_t>(text.size()) + 1;
    auto* buffer = reinterpret_cast<char*>(lParam);
    if (buffer && nSize >= needed)
        std::memcpy(buffer, text.constData(), needed);
    else if (buffer && nSize >= 1)
        buffer[0] = '\0';
    return static_cast<LRESULT>(needed);
}

std::string Utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

QStringList FromUtf8(const std::vector<std::string>& texts)
{
    QStringList list;
    for (const std::string& text : texts)
        list << QString::fromStdString(text);
    return list;
}

std::string FolderOf(const QFileDialog& dialog)
{
    return Utf8(dialog.directory().absolutePath());
}

// How the result names each file: relative to the folder shown where it lies
// in it, else by its whole path.
std::vector<std::string> ResultNames(const QStringList& files, const std::string& folder)
{
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(files.size()));
    for (const QString& file : files)
        names.push_back(AfxFileNames::NameIn(folder, Utf8(file)));
    return names;
}

// The file-name text in Win32's form: the names of the files the dialog
// takes when it is confirmed now (its selection, or else what the typed text
// names), as its result will name them. So the text tells what the result
// needs, whatever was typed: a name typed relative to another folder, with
// "~" or twice comes as the dialog takes it.
QByteArray SpecText(const QFileDialog& dialog)
{
    const std::string folder = FolderOf(dialog);
    return QByteArray::fromStdString(AfxFileNames::Write(ResultNames(dialog.selectedFiles(), folder)));
}

// Qt's dialog reads a typed text with quotation marks as the pieces between
// them; the names in it may hold quotation marks themselves. Where the
// folder's files read the text otherwise (see AfxFileNames::Read), selects
// those files in the list, as Qt does for the names it reads: the dialog's
// result is the list's selection.
void SelectTypedNames(QFileDialog& dialog, QListView& list, const QString& text)
{
    if (!text.contains(u'"'))
        return;
    const std::string typed = Utf8(text);
    const std::vector<std::string> names = AfxFileNames::Read(typed, FolderOf(dialog));
    if (names == AfxFileNames::Pieces(typed))
        return;
    auto* model = qobject_cast<QFileSystemModel*>(list.model());
    AFX_VERIFY(model, "CFileDialog: a file dialog whose list does not show its file system model is not supported");
    QItemSelection selection;
    for (const QString& name : FromUtf8(names)) {
        const QModelIndex index = model->index(dialog.directory().filePath(name));
        selection.select(index, index);
    }
    list.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// The dialog window's own processing: the common-dialog queries.
class FileDialogProc : public AfxWindowProc
{
public:
    explicit FileDialogProc(QFileDialog* dialog) : m_dialog(dialog) {}

    LRESULT DefWindowProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case CDM_GETSPEC:
            return ReplyText(SpecText(*m_dialog), wParam, lParam);
        case CDM_GETFOLDERPATH:
            return ReplyText(m_dialog->directory().absolutePath().toUtf8(), wParam, lParam);
        default:
            return 0;
        }
    }

private:
    QFileDialog* m_dialog;
};

// The hidden child window that the CFileDialog object is attached to while
// the dialog runs (Win32's hook dialog); it has no processing of its own.
class HookProc : public AfxWindowProc
{
public:
    LRESULT DefWindowProc(HWND, UINT, WPARAM, LPARAM) override { return 0; }
};

// Win32 filter pairs to Qt name filters. The description stays what the user
// sees (the dialog hides Qt's pattern part); Win32's "*.*" matches every
// name, with a dot or without, which in Qt is "*".
QStringList NameFilters(LPCSTR list)
{
    QStringList filters;
    for (const char* p = list; p && *p;) {
        QString description = QString::fromUtf8(p);
        p += std::strlen(p) + 1;
        AFX_VERIFY(*p, "CFileDialog: a filter description without a pattern is not supported");
        QStringList patterns;
        for (QString pattern : QString::fromUtf8(p).split(u';', Qt::SkipEmptyParts)) {
            pattern = pattern.trimmed();
            patterns << (pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern);
        }
        p += std::strlen(p) + 1;
        filters << description + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return filters;
}

QFileDialog::FileMode FileMode(DWORD dwFlags)
{
    if (dwFlags & OFN_ALLOWMULTISELECT) {
        // Qt selects several files only among existing ones.
        AFX_VERIFY(dwFlags & OFN_FILEMUSTEXIST,
                   "CFileDialog: OFN_ALLOWMULTISELECT without OFN_FILEMUSTEXIST is not supported");
        return QFileDialog::ExistingFiles;
    }
    return (dwFlags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile;
}

void CheckSupported(BOOL bOpenFileDialog, const OPENFILENAME& ofn)
{
    AFX_VERIFY(afx::IsUiThread(), "CFileDialog: DoModal off the user-interface thread is not supported");
    AFX_VERIFY(bOpenFileDialog, "CFileDialog: a save dialog is not supported");
    const DWORD dwFlags = ofn.Flags;
    AFX_VERIFY(!(dwFlags & ~kSupportedFlags), "CFileDialog: a flag outside OFN_HIDEREADONLY, OFN_NOCHANGEDIR, "
                                              "OFN_ALLOWMULTISELECT, OFN_FILEMUSTEXIST is not supported");
    AFX_VERIFY(dwFlags & OFN_HIDEREADONLY, "CFileDialog: the read-only check box (OFN_HIDEREADONLY cleared) is not supported");
    AFX_VERIFY((dwFlags & (OFN_EXPLORER | OFN_ENABLEHOOK)) == (OFN_EXPLORER | OFN_ENABLEHOOK),
               "CFileDialog: a dialog without OFN_EXPLORER and OFN_ENABLEHOOK is not supported");
    AFX_VERIFY(ofn.lpstrFile && ofn.nMaxFile != 0, "CFileDialog: a dialog without a result buffer is not supported");
}

// Qt's dialog keeps its history, sidebar and view in the user's settings of
// "QtProject" (~/.config/QtProject.conf): it reads them when it opens and
// writes them when it closes. The program keeps no settings and writes
// nothing but its MP3 files, and nothing else in it uses settings, so the
// user scope is pointed below /dev/null, where no file can ever be: reading
// finds nothing and writing fails quietly (QSettings only records it).
void KeepNoToolkitSettings()
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
}

// Qt's dialog opens at the size of its form, with columns sized for sample
// texts narrower than what it shows ("1.04 KiB", "WAV audio" and a date with
// seconds come out cut) and a name column of fixed width. Here it opens as
// large as desktop programs open theirs: about 48 x 30 lines of its font, at
// least half and at most nine tenths of the screen's free area. The size,
// type and date columns follow what they show, the name column takes the
// width they leave, and once the folder it opens in is listed the dialog
// grows, within the same bounds, until every name there shows whole.
void SizeForReading(QFileDialog& dialog, QTreeView& details)
{
    auto* files = qobject_cast<QFileSystemModel*>(details.model());
    AFX_VERIFY(files, "CFileDialog: a QFileDialog whose detail view does not show its file system model is not supported");
    QHeaderView* header = details.header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);

    // The screen of the window it opens over.
    const QSize area = (dialog.parentWidget() ? dialog.parentWidget() : &dialog)->screen()->availableGeometry().size();
    const int line = dialog.fontMetrics().height();
    dialog.resize(QSize(48 * line, 30 * line).expandedTo(area / 2).boundedTo(area * 9 / 10));

    auto fitted = std::make_shared<bool>(false);
    QObject::connect(files, &QFileSystemModel::directoryLoaded, &dialog, [&dialog, &details, area, fitted](const QString& path) {
        if (*fitted || QDir(path) != dialog.directory())
            return;
        *fitted = true;
        const QAbstractItemView& view = details;
        int needed = 0;
        for (int column = 0; column < details.header()->count(); ++column)
            needed += std::max(view.sizeHintForColumn(column), details.header()->sectionSizeHint(column));
        const int width = std::min(dialog.width() + needed - details.viewport()->width(), area.width() * 9 / 10);
        if (width > dialog.width()) {
            const QPoint centre = dialog.geometry().center();
            dialog.resize(width, dialog.height());
            dialog.move(centre.x() - width / 2, dialog.y());
        }
    });
}

// Qt's dialog as the structure asks for it: widget-based, so that the layer
// can watch it, and opening on the structure's folder and file name.
void SetUp(QFileDialog& dialog, const OPENFILENAME& ofn)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(FileMode(ofn.Flags));
    QStringList filters = NameFilters(ofn.lpstrFilter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (ofn.lpstrDefExt && *ofn.lpstrDefExt)
        dialog.setDefaultSuffix(QString::fromUtf8(ofn.lpstrDefExt));
    if (ofn.lpstrInitialDir && *ofn.lpstrInitialDir)
        dialog.setDirectory(QString::fromUtf8(ofn.lpstrInitialDir));
    if (ofn.lpstrFile[0])
        dialog.selectFile(QString::fromUtf8(ofn.lpstrFile, static_cast<qsizetype>(strnlen(ofn.lpstrFile, ofn.nMaxFile))));
}

// The widgets of Qt's dialog that the layer reads and watches.
struct DialogParts
{
    QListView* list;
    QTreeView* details;
    QLineEdit* edit;
};

DialogParts FindParts(QFileDialog& dialog)
{
    const DialogParts parts{ dialog.findChild<QListView*>(QStringLiteral("listView")),
                             dialog.findChild<QTreeView*>(QStringLiteral("treeView")),
                             dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) };
    AFX_VERIFY(parts.list && parts.details && parts.edit,
               "CFileDialog: a QFileDialog without its file list, its detail view and file-name field is not supported");
    return parts;
}

// The hook window (see HookProc), hidden.
HWND CreateHook(QFileDialog& dialog)
{
    auto* hook = new QWidget(&dialog);
    hook->hide();
    return afx::RegisterWindow(hook, std::make_unique<HookProc>());
}

// Selects the files a typed text names, and calls onChange whenever the
// list's selection or the file-name text changes. Connected after the
// dialog's own handlers, so the file-name text has already followed a new
// selection when onChange runs, and a typed text has been read by Qt before
// it is read again here.
void WatchSelection(QFileDialog& dialog, const DialogParts& parts, const std::function<void()>& onChange)
{
    QListView* list = parts.list;
    QObject::connect(parts.edit, &QLineEdit::textChanged, &dialog,
                     [&dialog, list](const QString& text) { SelectTypedNames(dialog, *list, text); });
    QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, &dialog, onChange);
    QObject::connect(parts.edit, &QLineEdit::textChanged, &dialog, onChange);
}

// The confirmed files in the order the file-name text names them, as Win32's
// dialog gives them. Qt's gives its list's selection, which the list keeps
// in the order of selecting until the folder's listing is sorted and then in
// the rows' order: for names typed while the folder is still being read, the
// order would depend on the machine's speed. A text that names other files
// (a text Qt has not read, say) leaves Qt's order.
QStringList InTextOrder(const QStringList& files, const QString& text, const QDir& folder)
{
    const std::string shown = Utf8(folder.absolutePath());
    QStringList named;
    for (const std::string& name : AfxFileNames::Read(Utf8(text), shown))
        named << QDir::cleanPath(QString::fromStdString(AfxFileNames::PathOf(shown, name)));
    QStringList chosen;
    for (const QString& file : files)
        chosen << QDir::cleanPath(file);
    const bool sameFiles = named.size() == chosen.size()
                        && QSet<QString>(named.begin(), named.end()) == QSet<QString>(chosen.begin(), chosen.end());
    return sameFiles ? named : files;
}

// Runs the dialog as the innermost modal window: the files it confirmed, in
// the order of the file-name text, none when it was cancelled.
QStringList RunModal(QFileDialog& dialog, HWND hDlg, const QLineEdit& edit)
{
    // The files the dialog checked when it was confirmed; asking it again
    // afterwards costs as much again for a large selection. The file-name
    // text is cleared as the dialog closes.
    QStringList files;
    QObject::connect(&dialog, &QFileDialog::filesSelected, &dialog, [&](const QStringList& chosen) {
        files = InTextOrder(chosen, edit.text(), dialog.directory());
    });
    // Esc on one of its drop-down lists closes that list, not the dialog.
    AfxPopupEscapeFilter::Install();
    AfxModalOwnerFilter::Install();
    afx::PushModalWindow(hDlg);
    const int code = dialog.exec();
    afx::PopModalWindow(hDlg);
    if (code != QDialog::Accepted)
        return {};
    return files.isEmpty() ? dialog.selectedFiles() : files;
}

// The confirmed files in the result's form (see AfxFileNames) and the folder
// a confirmed dialog makes current: a single file's own, else the one shown.
struct Result
{
    QString folder;
    std::string text;
};

Result ResultOf(const QStringList& files, const QDir& shown)
{
    const std::string folder = Utf8(shown.absolutePath());
    return { files.size() == 1 ? QFileInfo(files[0]).absolutePath() : shown.absolutePath(),
             AfxFileNames::Result(folder, ResultNames(files, folder)) };
}

// Writes the result text into the structure's buffer: IDOK. Where it does not
// fit: IDCANCEL, FNERR_BUFFERTOOSMALL, and the size it needs in the buffer's
// first two bytes.
INT_PTR CopyResult(const std::string& text, OPENFILENAME& ofn)
{
    if (text.size() > ofn.nMaxFile) {
        afx::SetCommDlgExtendedError(FNERR_BUFFERTOOSMALL);
        if (ofn.nMaxFile >= 2) {
            WORD needed = static_cast<WORD>(std::min<size_t>(text.size(), 0xFFFF));
            std::memcpy(ofn.lpstrFile, &needed, sizeof needed);
        }
        return IDCANCEL;
    }
    // Zeroed first, so a single path is followed by a second terminator too.
    std::memset(ofn.lpstrFile, 0, ofn.nMaxFile);
    std::memcpy(ofn.lpstrFile, text.data(), text.size());
    return IDOK;
}

} // namespace

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt, LPCTSTR lpszFileName, DWORD dwFlags,
                         LPCTSTR lpszFilter, CWnd* pParentWnd, DWORD dwSize)
    : m_ofn{}, m_bOpenFileDialog(bOpenFileDialog), m_pParentWnd(pParentWnd), m_szFileName{}
{
    m_ofn.lStructSize = dwSize ? dwSize : sizeof(OPENFILENAME);
    m_ofn.hwndOwner = pParentWnd ? pParentWnd->GetSafeHwnd() : nullptr;
    m_ofn.lpstrFile = m_szFileName;
    m_ofn.nMaxFile = MAX_PATH;
    m_ofn.lpstrDefExt = lpszDefExt;
    // The framework always runs the Explorer-style dialog with its hook: that
    // is what brings the selection-change notifications.
    m_ofn.Flags = dwFlags | OFN_EXPLORER | OFN_ENABLEHOOK;
    if (lpszFileName)
        std::strncpy(m_szFileName, lpszFileName, MAX_PATH - 1);
    if (lpszFilter) {
        m_strFilter = lpszFilter;
        std::replace(m_strFilter.begin(), m_strFilter.end(), '|', '\0');
        m_strFilter += '\0';   // the list's closing terminator, also without "||"
        m_ofn.lpstrFilter = m_strFilter.c_str();
    }
}

CFileDialog::~CFileDialog() = default;

void CFileDialog::OnFileNameChange() {}

INT_PTR CFileDialog::DoModal()
{
    CheckSupported(m_bOpenFileDialog, m_ofn);
    afx::SetCommDlgExtendedError(0);

    KeepNoToolkitSettings();
    HWND hOwner = m_ofn.hwndOwner ? m_ofn.hwndOwner : afx::MessageBoxOwner();
    QFileDialog dialog(afx::WidgetFromHandle(hOwner));
    SetUp(dialog, m_ofn);
    const DialogParts parts = FindParts(dialog);
    SizeForReading(dialog, *parts.details);
    // The file-name text of a large selection is long; a line edit cuts
    // text at 32767 characters unless told otherwise.
    parts.edit->setMaxLength(std::numeric_limits<int>::max());

    HWND hDlg = afx::RegisterWindow(&dialog, std::make_unique<FileDialogProc>(&dialog));
    SubclassWindow(CreateHook(dialog));
    WatchSelection(dialog, parts, [this] { OnFileNameChange(); });
    const QStringList files = RunModal(dialog, hDlg, *parts.edit);
    Detach();
    if (files.isEmpty())
        return IDCANCEL;

    const Result result = ResultOf(files, dialog.directory());
    if (!(m_ofn.Flags & OFN_NOCHANGEDIR)) {
        // As Win32 does; a folder that cannot be entered leaves it unchanged.
        [[maybe_unused]] int ignored = chdir(QFile::encodeName(result.folder).constData());
    }
    return CopyResult(result.text, m_ofn);
}

POSITION CFileDialog::GetStartPosition() const
{
    if (!m_ofn.lpstrFile || m_ofn.nMaxFile == 0 || !m_ofn.lpstrFile[0])
        return nullptr;
    return reinterpret_cast<POSITION>(m_ofn.lpstrFile);
}

CString CFileDialog::GetNextPathName(POSITION& pos) const
{
    // Every scan stops at the end of the buffer, terminator or not.
    const char* buffer = m_ofn.lpstrFile;
    const char* end = buffer + m_ofn.nMaxFile;
    auto textEnd = [end](const char* p) { return std::find(p, end, '\0'); };

    const char* name = reinterpret_cast<const char*>(pos);
    const char* folderEnd = textEnd(buffer);
    if (name == buffer) {
        // One file: the buffer holds its full path and no second text.
        if (!(m_ofn.Flags & OFN_ALLOWMULTISELECT) || folderEnd + 1 >= end || folderEnd[1] == '\0') {
            pos = nullptr;
            return CString(buffer, static_cast<int>(folderEnd - buffer));
        }
        name = folderEnd + 1;
    }
    const char* nameEnd = textEnd(name);
    pos = (nameEnd + 1 < end && nameEnd[1] != '\0') ? reinterpret_cast<POSITION>(const_cast<char*>(nameEnd + 1))
                                                     : nullptr;
    return CString(AfxFileNames::PathOf(std::string(buffer, folderEnd), std::string(name, nameEnd)));
}
