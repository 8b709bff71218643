// The framework's open-file dialog against the Win32 contract the program
// relies on: the result buffer's two forms and its overflow, the
// common-dialog queries and their size protocol, the selection-change
// calls, the filters, the initial and the current directory.
#include "FileDialogDriver.h"

#include "afx/core/AfxCurrentDirectory.h"
#include "afx/core/AfxStyles.h"
#include "afx/win/CFileDialog.h"
#include "support/AfxTestAccess.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QHeaderView>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fdd = filedialogdriver;

namespace {

// Description and pattern pairs separated by '|', closed by "||". The tests lean on the order: the
// first pair is in force when the dialog opens, so folders holding other files list only their
// .wav files until the filter is changed.
const char* const kFilter = "Wave files(*.wav)|*.wav|All files (*.*)|*.*||";
// OFN_ALLOWMULTISELECT is what allows the folder-and-names form of the result buffer; without it
// the buffer holds a single path, as one of the walk cases shows.
const DWORD kFlags = OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST;

// Takes the length explicitly because the buffers compared here hold terminators inside them;
// building the string from the pointer alone would stop at the first one. At least n bytes must be
// readable at p.
std::string Bytes(const char* p, size_t n)
{
    return std::string(p, n);
}

// Collects what the framework's iteration yields, in its order. GetNextPathName moves pos on and
// sets it to null after the last path, so the loop has no step of its own; a null start position
// gives an empty vector.
std::vector<std::string> Walk(const CFileDialog& dlg)
{
    std::vector<std::string> paths;
    for (POSITION pos = dlg.GetStartPosition(); pos;)
        paths.push_back(dlg.GetNextPathName(pos).str());
    return paths;
}

// Keeps the test program's current directory as it was.
class FileDialogTest : public fdd::FolderTest
{
protected:
    // The name is read as Latin-1, so it suits plain ASCII names only; accented ones need
    // QString::fromUtf8, as the column test does.
    std::string Path(const char* name) const { return (m_folder + u'/' + QLatin1String(name)).toStdString(); }

};

TEST_F(FileDialogTest, TheStructureIsSetUpAsThePlatformDoes)
{
    CFileDialog dlg(TRUE, nullptr, "first.wav", kFlags, kFilter);
    EXPECT_EQ(dlg.m_ofn.lStructSize, sizeof(OPENFILENAME));
    EXPECT_EQ(dlg.m_ofn.nMaxFile, 260u);
    EXPECT_STREQ(dlg.m_ofn.lpstrFile, "first.wav");
    // An exact comparison: the constructor keeps the caller's flags and adds these two, and any
    // further bit would fail here.
    EXPECT_EQ(dlg.m_ofn.Flags, kFlags | OFN_EXPLORER | OFN_ENABLEHOOK);
    // Each '|' became a terminator; the list ends with two.
    const std::string expected("Wave files(*.wav)\0*.wav\0All files (*.*)\0*.*\0\0", 45);
    // The 45 bytes are 17+1 for the first description, 5+1 for its pattern, 15+1 and 3+1 for the
    // second pair, and one closing terminator. The length has to be recounted whenever the filter
    // text changes.
    EXPECT_EQ(Bytes(dlg.m_ofn.lpstrFilter, expected.size()), expected);
}

// The result buffer after a confirmed selection, and the framework's walk.
struct ResultCase
{
    const char* label;
    int nFiles;          // files selected: the first nFiles of those below
    // Whether the selection outgrows the 260 bytes the dialog provides by default. Thirty names
    // take 30 * 12 = 360 bytes before the folder is even counted, while three take 36.
    BOOL bOverflow;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ResultCase. Failures then show the label instead of the raw bytes of the structure.
void PrintTo(const ResultCase& c, std::ostream* os)
{
    *os << c.label;
}

// Adds the parameter through WithParamInterface because the fixture already derives from
// testing::Test; TestWithParam would bring in a second copy of that base.
class FileDialogResult : public FileDialogTest, public ::testing::WithParamInterface<ResultCase>
{
};

TEST_P(FileDialogResult, IsWrittenInThePlatformsForm)
{
    const ResultCase& c = GetParam();
    QStringList all;
    // Two digits with leading zeros make every name 11 characters long, which the size sum below
    // counts on, and keep the alphabetical order equal to the numerical one.
    for (int i = 0; i < 30; ++i)
        all << QStringLiteral("take-%1.wav").arg(i, 2, 10, QLatin1Char('0'));
    fdd::CreateFiles(m_folder, all);
    QStringList chosen = all.mid(0, c.nFiles);

    CFileDialog dlg(TRUE, nullptr, nullptr, kFlags, kFilter);
    // Starts the dialog away from the test folder, so the folder in the result has to come from
    // where the dialog was taken, not from where it began.
    dlg.m_ofn.lpstrInitialDir = "/";
    // Has to be set up before DoModal, which does not return until the dialog is closed. The
    // function captures by reference, so the locals it uses must live until then.
    fdd::WhenOpen([&](QFileDialog& dialog) {
        fdd::ShowFolder(dialog, m_folder, static_cast<int>(all.size()));
        fdd::SelectFiles(dialog, chosen);
        fdd::Confirm(dialog);
    });
    INT_PTR nResult = dlg.DoModal();

    std::string folder = m_folder.toStdString();
    if (c.bOverflow) {
        // An overflow gives the same return value as a cancelled dialog; only CommDlgExtendedError
        // tells the two apart.
        ASSERT_EQ(nResult, IDCANCEL);
        EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
        // The folder and its terminator, 12 bytes for each name with its terminator, and the final
        // terminator: for 30 files that is the folder's length plus 362.
        size_t needed = folder.size() + 1 + c.nFiles * (std::strlen("take-00.wav") + 1) + 1;
        WORD reported;
        // Copied rather than read through a WORD pointer, since a char buffer promises no
        // alignment for one.
        std::memcpy(&reported, dlg.m_ofn.lpstrFile, sizeof reported);
        EXPECT_EQ(reported, needed) << "the first two bytes give the size needed";
        return;
    }
    ASSERT_EQ(nResult, IDOK);
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    std::string expected;
    std::vector<std::string> paths;
    // One file is written as its full path. Several are written as the folder once, then the bare
    // names, each with a terminator, and one more to end the list: folder, 0, take-00.wav, 0,
    // take-01.wav, 0, take-02.wav, 0, 0.
    if (c.nFiles == 1) {
        expected = Path("take-00.wav") + '\0' + '\0';
    } else {
        expected = folder + '\0';
        for (const QString& name : chosen)
            expected += name.toStdString() + '\0';
        expected += '\0';
    }
    for (const QString& name : chosen)
        paths.push_back(Path(name.toUtf8().constData()));
    EXPECT_EQ(Bytes(dlg.m_ofn.lpstrFile, expected.size()), expected);
    EXPECT_EQ(Walk(dlg), paths);
}

// The label becomes part of the test's name, so it must be unique within the suite and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Selections, FileDialogResult,
                         ::testing::Values(ResultCase{ "OneFileAsItsPath", 1, FALSE },
                                           ResultCase{ "FolderAndNames", 3, FALSE },
                                           ResultCase{ "TooManyForTheBuffer", 30, TRUE }),
                         [](const auto& info) { return std::string(info.param.label); });

// Names typed in another order than the list's come back in the typed
// order, also when they are typed while the dialog still reads the folder:
// Qt's own selection then follows the rows once the list has sorted them.
TEST_F(FileDialogTest, TypedNamesComeInTheOrderTypedAlsoWhenTheFolderIsReadAfterwards)
{
    fdd::CreateFiles(m_folder, { "a.wav", "b.wav", "c.wav" });
    CFileDialog dlg(TRUE, nullptr, nullptr, kFlags, kFilter);
    fdd::WhenOpen([&](QFileDialog& dialog) {
        auto* files = dialog.findChild<QFileSystemModel*>();
        ASSERT_NE(files, nullptr);
        // Watching starts before the folder is set, so that a sort which happens early is recorded
        // too.
        QSignalSpy sorted(files, &QAbstractItemModel::layoutChanged);
        // Typed before the dialog gets back to its event loop, where the
        // folder's listing arrives.
        dialog.setDirectory(m_folder);
        // The list shows a.wav before c.wav, so a result built from the selected rows would come
        // out as a, c and fail the check at the end.
        fdd::TypeFileName(dialog, QStringLiteral("\"c.wav\" \"a.wav\""));
        fdd::ShowFolder(dialog, m_folder, 3);
        // The sort may already have happened while the folder was being shown. wait() answers only
        // to a new signal, so the recorded ones are looked at first.
        ASSERT_TRUE(!sorted.isEmpty() || sorted.wait(60000)) << "the list did not sort the folder's rows";
        fdd::Confirm(dialog);
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(Walk(dlg), (std::vector<std::string>{ Path("c.wav"), Path("a.wav") }));
}

TEST_F(FileDialogTest, CancelLeavesTheBufferAndClearsTheError)
{
    fdd::CreateFiles(m_folder, { "a.wav" });
    CFileDialog dlg(TRUE, nullptr, nullptr, kFlags, kFilter);
    // A short buffer of the caller's own: any selection overflows it.
    char small[4] = { 'x', 0, 0, 0 };
    // The structure holds just the pointer, so the array has to outlive both runs of the dialog.
    // Four bytes cannot take the path of any file in the test folder.
    dlg.m_ofn.lpstrFile = small;
    dlg.m_ofn.nMaxFile = sizeof small;
    dlg.m_ofn.lpstrInitialDir = "/";
    fdd::WhenOpen([&](QFileDialog& dialog) {
        fdd::ShowFolder(dialog, m_folder, 1);
        fdd::SelectFiles(dialog, { "a.wav" });
        fdd::Confirm(dialog);
    });
    ASSERT_EQ(dlg.DoModal(), IDCANCEL);
    ASSERT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));

    // The overflow put the needed size into the first two bytes. Both are set again so that the
    // last check can tell whether the cancelled run wrote to the buffer.
    small[0] = 'x';
    small[1] = 0;
    fdd::WhenOpen([&](QFileDialog& dialog) {
        fdd::ShowFolder(dialog, m_folder, 1);
        fdd::SelectFiles(dialog, { "a.wav" });
        fdd::Cancel(dialog);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // The same object ran into the overflow just before, so zero here shows that a new run clears
    // the earlier error instead of leaving it for the caller to misread.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_STREQ(small, "x");
}

// Records what the dialog window answers at each selection change.
class ProbingFileDialog : public CFileDialog
{
public:
    using CFileDialog::CFileDialog;

    // The replies to one query asked three times with different buffer sizes. If the first reply
    // is 1 or less, the other members keep their empty values.
    struct Answer
    {
        LRESULT nSize;           // reply to a one-byte request
        std::string text;        // fetched with a buffer of exactly that size
        LRESULT nSizeShort;      // reply with a buffer one byte short
        std::string textShort;   // what that buffer then holds
    };

    // The test sets this back to zero once the folder is shown, so that notifications from opening
    // and changing folder do not count as the selection's.
    int m_nCalls = 0;
    HWND m_hParent = nullptr;
    // Overwritten at each change, so after the dialog has closed they hold the answers to the last
    // one.
    Answer m_spec{}, m_folder{};

protected:
    void OnFileNameChange() override
    {
        ++m_nCalls;
        // The CDM_ messages are answered by the dialog window, which is the parent of the window
        // this object stands for while the dialog is open.
        CWnd* pParent = GetParent();
        ASSERT_NE(pParent, nullptr);
        m_hParent = pParent->m_hWnd;
        m_spec = Ask(pParent, CDM_GETSPEC);
        m_folder = Ask(pParent, CDM_GETFOLDERPATH);
    }

private:
    // Asks for the size with one byte, then for the text with exactly that size, then with one
    // byte less. For "b.wav" the requests are 1, 6 and 5 bytes, and each reply should be 6.
    static Answer Ask(CWnd* pParent, UINT message)
    {
        Answer answer{};
        char scratch[1] = { 'z' };
        answer.nSize = pParent->SendMessage(message, 1, reinterpret_cast<LPARAM>(scratch));
        // An error or an empty text stops here; going on with a size of 1 would make the short
        // buffer zero bytes long.
        if (answer.nSize <= 1)
            return answer;
        // Filled with 'z' so that a byte the reply fails to write, the terminator included, shows
        // up in the comparison.
        std::vector<char> buffer(static_cast<size_t>(answer.nSize), 'z');
        pParent->SendMessage(message, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
        // Takes the whole buffer with its terminator, which is why the test compares with the text
        // plus '\0'.
        answer.text = std::string(buffer.data(), buffer.size());
        std::vector<char> shortBuffer(buffer.size() - 1, 'z');
        answer.nSizeShort = pParent->SendMessage(message, shortBuffer.size(), reinterpret_cast<LPARAM>(shortBuffer.data()));
        // Read up to the first terminator, so the expected empty text means that the first byte
        // was set to zero and no longer holds its 'z'.
        answer.textShort = shortBuffer.data();
        return answer;
    }
};

struct SpecCase
{
    const char* label;
    QStringList select;      // selected in the list
    // Null means that the files in select are picked in the list instead; when set, select is not
    // looked at.
    const char* typed;       // or typed into the file-name field
    std::string specText;        // the text CDM_GETSPEC answers
};

void PrintTo(const SpecCase& c, std::ostream* os)
{
    *os << c.label;
}

class FileDialogQueries : public FileDialogTest, public ::testing::WithParamInterface<SpecCase>
{
};

TEST_P(FileDialogQueries, AnswerTheFileNameTextAndFolderWithTheirSizes)
{
    const SpecCase& c = GetParam();
    // "hi" is not listed (not a .wav); Qt alone reads say "hi".wav as that file.
    fdd::CreateFiles(m_folder, { "a.wav", "b.wav", "c d.wav", "say \"hi\".wav", "hi" });
    ProbingFileDialog dlg(TRUE, nullptr, nullptr, kFlags, kFilter);
    // Shows after DoModal that the function below really ran. By then the dialog may be gone, so
    // the pointer is only compared with null.
    QFileDialog* pShown = nullptr;
    fdd::WhenOpen([&](QFileDialog& dialog) {
        pShown = &dialog;
        // Four of the five files: "hi" does not match the .wav filter.
        fdd::ShowFolder(dialog, m_folder, 4);
        dlg.m_nCalls = 0;
        if (c.typed)
            fdd::TypeFileName(dialog, QString::fromUtf8(c.typed));
        else
            fdd::SelectFiles(dialog, c.select);
        // At least one, not exactly one, since selecting several files may be notified in steps.
        EXPECT_GE(dlg.m_nCalls, 1) << "a selection change reaches OnFileNameChange";
        EXPECT_EQ(afx::WidgetFromHandle(dlg.m_hParent), &dialog) << "the parent is the dialog window";
        EXPECT_NE(dlg.m_hWnd, nullptr);
        fdd::Cancel(dialog);
    });
    dlg.DoModal();
    ASSERT_NE(pShown, nullptr);
    EXPECT_EQ(dlg.m_hWnd, nullptr) << "detached once the dialog is gone";

    const std::string folder = m_folder.toStdString();
    // The size counts the terminator, so "b.wav" answers 6. This holds for the folder as well.
    EXPECT_EQ(dlg.m_spec.nSize, static_cast<LRESULT>(c.specText.size() + 1));
    EXPECT_EQ(dlg.m_spec.text, c.specText + '\0');
    EXPECT_EQ(dlg.m_spec.nSizeShort, dlg.m_spec.nSize) << "the size, whatever the buffer";
    EXPECT_EQ(dlg.m_spec.textShort, "") << "a buffer too small gets no cut text";
    EXPECT_EQ(dlg.m_folder.nSize, static_cast<LRESULT>(folder.size() + 1));
    EXPECT_EQ(dlg.m_folder.text, folder + '\0');
    EXPECT_EQ(dlg.m_folder.nSizeShort, dlg.m_folder.nSize);
    EXPECT_EQ(dlg.m_folder.textShort, "");
}

// One name comes bare; several come each in quotation marks with a blank after each, the last
// included. In the final case Qt splits the text at the quotation marks and keeps every second
// piece: "say ", ".wav" and "c" stay, while ho falls outside the marks and is dropped.
INSTANTIATE_TEST_SUITE_P(
    Texts, FileDialogQueries,
    ::testing::Values(SpecCase{ "OneNameBare", { "b.wav" }, nullptr, "b.wav" },
                      SpecCase{ "SeveralQuotedWithABlankAfterEach", { "a.wav", "c d.wav" }, nullptr,
                                "\"a.wav\" \"c d.wav\" " },
                      SpecCase{ "TypedInQtsFormComesInThePlatforms", {}, "\"a.wav\" \"b.wav\"", "\"a.wav\" \"b.wav\" " },
                      SpecCase{ "TypedOneQuotedNameComesBare", {}, "\"c d.wav\"", "c d.wav" },
                      // A name may hold quotation marks; the folder's files tell which.
                      SpecCase{ "NameWithQuotationMarksAlone", { "say \"hi\".wav" }, nullptr, "say \"hi\".wav" },
                      SpecCase{ "NameWithQuotationMarksAmongOthers", { "a.wav", "say \"hi\".wav" }, nullptr,
                                "\"a.wav\" \"say \"hi\".wav\" " },
                      SpecCase{ "TypedBareNameWithQuotationMarks", {}, "say \"hi\".wav", "say \"hi\".wav" },
                      SpecCase{ "TypedListWithQuotationMarks", {}, "\"say \"hi\".wav\" \"c d.wav\"",
                                "\"say \"hi\".wav\" \"c d.wav\" " },
                      // Not all of them files (still being typed, say): read as Qt reads it.
                      SpecCase{ "TypedListOfNoFiles", {}, "\"say \"ho\".wav\" \"c", "\"say \" \".wav\" \"c\" " }),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(FileDialogTest, FiltersShowTheirDescriptionsAndMatchAsOnThePlatform)
{
    fdd::CreateFiles(m_folder, { "a.wav", "notes.txt", "README" });
    CFileDialog dlg(TRUE, nullptr, nullptr, kFlags, kFilter);
    dlg.m_ofn.lpstrInitialDir = "/";
    fdd::WhenOpen([&](QFileDialog& dialog) {
        auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(combo, nullptr);
        ASSERT_EQ(combo->count(), 2);
        EXPECT_EQ(combo->itemText(0), QStringLiteral("Wave files(*.wav)"));
        EXPECT_EQ(combo->itemText(1), QStringLiteral("All files (*.*)"));

        // Of the three files only a.wav matches the first filter, so the count of 1 also proves
        // that the filter is applied on opening.
        fdd::ShowFolder(dialog, m_folder, 1);
        EXPECT_EQ(fdd::ListedNames(dialog), QStringList{ "a.wav" });
        // "*.*" takes names without a dot too.
        dialog.selectNameFilter(dialog.nameFilters().at(1));
        fdd::ShowFolder(dialog, m_folder, 3);
        fdd::Cancel(dialog);
    });
    dlg.DoModal();
}

// The initial folder, and the current directory after the dialog.
struct DirectoryCase
{
    const char* label;
    DWORD dwExtraFlags;
    BOOL bConfirm;
    // Whether the current directory should end up in the folder of the chosen files; if not, it
    // must still be the one the test began with.
    BOOL bMovesToSelection;
};

void PrintTo(const DirectoryCase& c, std::ostream* os)
{
    *os << c.label;
}

class FileDialogDirectories : public FileDialogTest, public ::testing::WithParamInterface<DirectoryCase>
{
};

TEST_P(FileDialogDirectories, StartInTheInitialFolderAndFollowTheSelection)
{
    const DirectoryCase& c = GetParam();
    // Two folders besides the current directory, so that the final check can tell staying put,
    // moving to the initial folder and moving to the selection's folder apart.
    QDir(m_folder).mkdir("start");
    QDir(m_folder).mkdir("pick");
    const QString start = m_folder + "/start", pick = m_folder + "/pick";
    fdd::CreateFiles(pick, { "a.wav", "b.wav" });
    // Keeps the bytes alive while the dialog runs, as lpstrInitialDir merely points at them.
    const std::string startPath = start.toStdString();

    CFileDialog dlg(TRUE, nullptr, nullptr, kFlags | c.dwExtraFlags, kFilter);
    dlg.m_ofn.lpstrInitialDir = startPath.c_str();
    fdd::WhenOpen([&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.directory().absolutePath(), start);
        fdd::ShowFolder(dialog, pick, 2);
        fdd::SelectFiles(dialog, { "a.wav", "b.wav" });
        if (c.bConfirm)
            fdd::Confirm(dialog);
        else
            fdd::Cancel(dialog);
    });
    EXPECT_EQ(dlg.DoModal(), c.bConfirm ? IDOK : IDCANCEL);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // getcwd gives the path with symbolic links resolved, so the expected folder is made canonical
    // too; otherwise a temporary folder reached through a link would fail.
    EXPECT_EQ(std::string(cwd), c.bMovesToSelection ? QDir(pick).canonicalPath().toStdString() : m_cwd);
}

INSTANTIATE_TEST_SUITE_P(Runs, FileDialogDirectories,
                         ::testing::Values(DirectoryCase{ "Confirmed", 0, TRUE, TRUE },
                                           DirectoryCase{ "ConfirmedWithNoChangeDir", OFN_NOCHANGEDIR, TRUE, FALSE },
                                           DirectoryCase{ "Cancelled", 0, FALSE, FALSE }),
                         [](const auto& info) { return std::string(info.param.label); });

// The framework's walk over buffers in the platform's form.
struct WalkCase
{
    const char* label;
    // The raw contents with the terminators in them, which is why this is a std::string and not a
    // pointer.
    std::string buffer;
    DWORD dwFlags;
    std::vector<std::string> paths;
};

void PrintTo(const WalkCase& c, std::ostream* os)
{
    *os << c.label;
}

// Needs no folder on disk, as the walk reads only the buffer and the flags.
class FileDialogWalk : public ::testing::TestWithParam<WalkCase>
{
};

TEST_P(FileDialogWalk, GivesEveryPathOnce)
{
    const WalkCase& c = GetParam();
    CFileDialog dlg(TRUE, nullptr, nullptr, c.dwFlags);
    // Guards the copy below: a case longer than the dialog's own buffer would be written past its
    // end.
    ASSERT_LE(c.buffer.size(), dlg.m_ofn.nMaxFile);
    // Everything behind the case's bytes becomes a terminator, so the cases with a single path
    // need not spell out the second one.
    std::memset(dlg.m_ofn.lpstrFile, 0, dlg.m_ofn.nMaxFile);
    std::memcpy(dlg.m_ofn.lpstrFile, c.buffer.data(), c.buffer.size());
    EXPECT_EQ(Walk(dlg), c.paths);
}

using namespace std::string_literals;
// The s suffix keeps the full length of each literal, where a conversion from a plain pointer
// would end at the first \0. A name starting with a digit must not follow \0 directly, because the
// digit would be read as part of the octal escape. A name that begins with '/' is expected back as
// it is, without the folder in front.
INSTANTIATE_TEST_SUITE_P(
    Buffers, FileDialogWalk,
    ::testing::Values(
        WalkCase{ "Empty", ""s, kFlags, {} },
        WalkCase{ "OnePath", "/music/a.wav\0"s, kFlags, { "/music/a.wav" } },
        WalkCase{ "OnePathSingleSelection", "/music/a b.wav\0"s, OFN_HIDEREADONLY, { "/music/a b.wav" } },
        WalkCase{ "FolderAndNames", "/music\0a.wav\0b.wav\0\0"s, kFlags, { "/music/a.wav", "/music/b.wav" } },
        WalkCase{ "RootFolderGetsNoSecondSeparator", "/\0a.wav\0b.wav\0\0"s, kFlags, { "/a.wav", "/b.wav" } },
        WalkCase{ "NameWithItsOwnPath", "/music\0a.wav\0/other/b.wav\0\0"s, kFlags, { "/music/a.wav", "/other/b.wav" } }),
    [](const auto& info) { return std::string(info.param.label); });

// The dialog opens large enough to read, relative to the screen (at least
// half of it and at most nine tenths), and its detail view shows every
// file's name, size, type and date whole: the last three columns fit what
// they show and the name column takes the width they leave.
TEST_F(FileDialogTest, ItOpensReadableWithEveryColumnWhole)
{
    // Names and sizes of very different length, from an empty file to one above 3 MiB, so that the
    // columns have to adapt to their contents. The accented names are UTF-8 and are converted as
    // such below.
    const std::pair<const char*, qint64> files[] = {
        { "a.wav", 44 },
        { "Bartók Béla - Gyermekeknek 01.wav", 1065 },
        { "tavaszi szél vizet áraszt.wav", 3 * 1024 * 1024 + 517 },
        { "jegyzet.txt", 0 },
    };
    for (const auto& [name, size] : files) {
        QFile file(m_folder + u'/' + QString::fromUtf8(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Sets the length without writing any contents; only the size shown matters.
        ASSERT_TRUE(file.resize(size));
    }
    CFileDialog dlg(TRUE, nullptr, nullptr, kFlags, "All files (*.*)|*.*||");
    const QByteArray folder = m_folder.toUtf8();
    dlg.m_ofn.lpstrInitialDir = folder.constData();
    fdd::WhenOpen([&](QFileDialog& dialog) {
        fdd::ShowFolder(dialog, m_folder, 4);
        const QSize screen = dialog.screen()->availableGeometry().size();
        EXPECT_GE(dialog.width(), screen.width() / 2);
        EXPECT_GE(dialog.height(), screen.height() / 2);
        // The multiplication comes first on purpose: with integers, 9 / 10 alone would be 0. A
        // width of 1920 gives a limit of 1728.
        EXPECT_LE(dialog.width(), screen.width() * 9 / 10);
        EXPECT_LE(dialog.height(), screen.height() * 9 / 10);

        auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(details, nullptr);
        ASSERT_TRUE(details->isVisible()) << "the dialog opens in its detail view";
        QAbstractItemModel* model = details->model();
        ASSERT_EQ(model->columnCount(details->rootIndex()), 4);
        // The columns and the dialog follow the folder's contents once it
        // is listed; the checks below name a cell that stays cut.
        auto whole = [&](int row, int column) {
            const QModelIndex index = model->index(row, column, details->rootIndex());
            return details->visualRect(index).width() >= details->sizeHintForIndex(index).width();
        };
        // Stops at the first cut cell, as it is called again and again while waiting and needs
        // only a yes or no.
        auto everyCellWhole = [&] {
            for (int row = 0; row < model->rowCount(details->rootIndex()); ++row)
                for (int column = 0; column < 4; ++column)
                    if (!whole(row, column))
                        return false;
            return true;
        };
        // The outcome is dropped deliberately. If the ten seconds run out, the loop below fails
        // for each cell that is still cut and gives its row, column and text.
        static_cast<void>(QTest::qWaitFor(everyCellWhole, 10000));
        for (int row = 0; row < model->rowCount(details->rootIndex()); ++row)
            for (int column = 0; column < 4; ++column)
                EXPECT_TRUE(whole(row, column)) << "row " << row << ", column " << column << ": "
                                                << model->index(row, column, details->rootIndex()).data().toString().toStdString();
        fdd::Cancel(dialog);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST(FileDialogWalkBounds, AnUnterminatedBufferEndsTheWalkAtItsEnd)
{
    CFileDialog dlg(TRUE, nullptr, nullptr, kFlags);
    // No terminator at the end: the folder "/m", then "abcde" filling the buffer to its last byte.
    // Only nMaxFile can end the name here; a search for a terminator alone would run beyond the
    // array.
    char buffer[8] = { '/', 'm', 0, 'a', 'b', 'c', 'd', 'e' };
    dlg.m_ofn.lpstrFile = buffer;
    dlg.m_ofn.nMaxFile = sizeof buffer;
    EXPECT_EQ(Walk(dlg), std::vector<std::string>{ "/m/abcde" });
}

// GetCurrentDirectoryA with buffers around the directory's size.
TEST_F(FileDialogTest, CurrentDirectoryHasWin32sBufferContract)
{
    ASSERT_EQ(chdir(m_dir.path().toUtf8().constData()), 0);
    const std::string cwd = QDir(m_folder).canonicalPath().toStdString();
    const DWORD nLength = static_cast<DWORD>(cwd.size());
    // Success returns the length without the terminator, failure the size needed with it. For a
    // directory of 20 characters, 21 bytes return 20 and 20 bytes return 21, so a result below the
    // buffer's size means that the text was written.
    struct
    {
        DWORD nBuffer;
        DWORD nResult;
        bool bWritten;
    } const cases[] = {
        { nLength + 1, nLength, true },      // fits with its terminator
        { nLength + 10, nLength, true },
        { nLength, nLength + 1, false },     // one short: the size needed, nothing written
        { 1, nLength + 1, false },
        { 0, nLength + 1, false },
    };
    for (const auto& c : cases) {
        // At least one byte even for a size of zero, so that the check of buffer[0] has something
        // to read. The '#' marks bytes that were left alone.
        std::vector<char> buffer(std::max<DWORD>(c.nBuffer, 1), '#');
        EXPECT_EQ(GetCurrentDirectoryA(c.nBuffer, c.nBuffer ? buffer.data() : nullptr), c.nResult) << c.nBuffer;
        if (c.bWritten)
            EXPECT_EQ(std::string(buffer.data()), cwd);
        else
            EXPECT_EQ(buffer[0], '#') << "nothing written with a buffer of " << c.nBuffer;
    }
}

} // namespace
