// CMultiFileDialog: selections of any size. Driven through the offscreen
// dialog for the own buffers' life (the size the result needs against the
// standard buffer, a large selection replaced by a small one), and on its own
// buffers for the decision, the parse and the walk.
#include "FileDialogDriver.h"

#include "afx/core/AfxStyles.h"
#include "support/AfxTestAccess.h"
#include "ui/CMultiFileDialog.h"

#include <QFileDialog>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace fdd = filedialogdriver;

namespace {

const char* const kFilter = "Wave files(*.wav)|*.wav|All files (*.*)|*.*||";
const DWORD kFlags = OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST;

// Opens up the own buffers to the tests.
class TestMultiFileDialog : public CMultiFileDialog
{
public:
    TestMultiFileDialog() : CMultiFileDialog(TRUE, nullptr, nullptr, kFlags, kFilter) {}

    using CMultiFileDialog::OnFileNameChange;

    bool OwnBuffers() const { return m_pszSelection != nullptr; }
    std::string Folder() const { return m_pszSelFolder ? m_pszSelFolder : "<none>"; }
    std::string Selection() const { return m_pszSelection ? m_pszSelection : "<none>"; }

    // The state a fetch of this folder and file-name text leaves: buffers one
    // byte longer than each text with its terminator, zero-filled.
    void Fill(const std::string& folder, const std::string& text)
    {
        delete[] m_pszSelFolder;
        delete[] m_pszSelection;
        m_pszSelFolder = new char[folder.size() + 2]();
        m_pszSelection = new char[text.size() + 2]();
        std::memcpy(m_pszSelFolder, folder.data(), folder.size());
        std::memcpy(m_pszSelection, text.data(), text.size());
        m_bSelectionParsed = FALSE;
    }

    std::vector<std::string> Walk()
    {
        std::vector<std::string> paths;
        for (POSITION pos = GetStartPosition(); pos;)
            paths.push_back(GetNextPathName(pos).str());
        return paths;
    }
};

// The parse of the file-name text and the walk over the own buffers.
struct ParseCase
{
    const char* label;
    std::string folder;
    std::string text;
    std::vector<std::string> paths;
};

void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.label;
}

class MultiFileDialogParse : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(MultiFileDialogParse, ListsEveryNameAsItsPathOnce)
{
    const ParseCase& c = GetParam();
    TestMultiFileDialog dlg;
    dlg.Fill(c.folder, c.text);
    EXPECT_EQ(dlg.Walk(), c.paths);
    // The text is parsed in place once; a second walk reads the same list.
    EXPECT_EQ(dlg.Walk(), c.paths);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MultiFileDialogParse,
    ::testing::Values(
        ParseCase{ "TwoNames", "/music", "\"a.wav\" \"b.wav\" ", { "/music/a.wav", "/music/b.wav" } },
        ParseCase{ "NamesWithBlanks", "/music", "\"a b.wav\" \"c.wav\" \"d  e.wav\" ",
                   { "/music/a b.wav", "/music/c.wav", "/music/d  e.wav" } },
        ParseCase{ "RootFolderGetsNoSecondSeparator", "/", "\"a.wav\" \"b.wav\" ", { "/a.wav", "/b.wav" } },
        ParseCase{ "FolderEndingInSeparatorGetsNoSecond", "/music/", "\"a.wav\" \"b.wav\" ",
                   { "/music/a.wav", "/music/b.wav" } },
        // A whole path is the path, whatever the folder.
        ParseCase{ "WholePathsAmongNames", "/music/deep", "\"/other/a.wav\" \"b.wav\" \"/c.wav\" ",
                   { "/other/a.wav", "/music/deep/b.wav", "/c.wav" } },
        ParseCase{ "LoneWholePath", "/music/deep", "/other/a.wav", { "/other/a.wav" } },
        // Texts of another form: the walk stays inside what the parse left.
        ParseCase{ "NoBlankAfterTheLastName", "/music", "\"a.wav\" \"b.wav\"", { "/music/a.wav", "/music/b.wav" } },
        ParseCase{ "LoneNameWithoutQuotationMarksIsOneWholeName", "/music", "abc.wav", { "/music/abc.wav" } },
        ParseCase{ "TwoBlanksBetweenNames", "/music", "\"a.wav\"  \"b.wav\" ", { "/music/a.wav", "/music/b.wav" } },
        ParseCase{ "OnlyQuotationMarks", "/music", "\"\" ", {} },
        ParseCase{ "EmptyText", "/music", "", {} }),
    [](const auto& info) { return std::string(info.param.label); });

// A dialog window whose size replies the test sets, negative ones included.
class FakeDialogProc : public AfxWindowProc
{
public:
    struct Reply
    {
        std::string text;
        LRESULT nError;   // when not 0, replied instead of the size
    };
    Reply m_spec, m_folder;

    LRESULT DefWindowProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        const Reply* reply = message == CDM_GETSPEC ? &m_spec : message == CDM_GETFOLDERPATH ? &m_folder : nullptr;
        if (!reply)
            return 0;
        if (reply->nError)
            return reply->nError;
        if (wParam >= reply->text.size() + 1)
            std::memcpy(reinterpret_cast<char*>(lParam), reply->text.c_str(), reply->text.size() + 1);
        return static_cast<LRESULT>(reply->text.size() + 1);
    }
};

struct ReplyCase
{
    const char* label;
    FakeDialogProc::Reply desc, folder;
    bool bOwnBuffers;
    std::string ownSelection, ownFolder;
};

void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << c.label;
}

class MultiFileDialogReplies : public ::testing::TestWithParam<ReplyCase>
{
};

TEST_P(MultiFileDialogReplies, DecideTheOwnBuffers)
{
    const ReplyCase& c = GetParam();
    QWidget window;
    auto proc = std::make_unique<FakeDialogProc>();
    FakeDialogProc* pProc = proc.get();
    afx::RegisterWindow(&window, std::move(proc));
    auto* child = new QWidget(&window);
    HWND hChild = afx::RegisterWindow(child, std::make_unique<FakeDialogProc>());

    TestMultiFileDialog dlg;
    ASSERT_TRUE(dlg.SubclassWindow(hChild));
    // First a selection that needs the own buffers, then the one under test.
    pProc->m_spec = { std::string(300, 'x'), 0 };
    pProc->m_folder = { "/music", 0 };
    dlg.OnFileNameChange();
    ASSERT_TRUE(dlg.OwnBuffers());

    pProc->m_spec = c.desc;
    pProc->m_folder = c.folder;
    dlg.OnFileNameChange();
    EXPECT_EQ(dlg.OwnBuffers(), c.bOwnBuffers);
    if (c.bOwnBuffers) {
        EXPECT_EQ(dlg.Selection(), c.ownSelection);
        EXPECT_EQ(dlg.Folder(), c.ownFolder);
    }
    dlg.Detach();
}

// A list of two names of n and m bytes, and a text of n bytes.
std::string TwoNames(size_t n, size_t m)
{
    return "\"" + std::string(n, 'n') + "\" \"" + std::string(m, 'm') + "\" ";
}

std::string Run(size_t n, char c)
{
    return std::string(n, c);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, MultiFileDialogReplies,
    ::testing::Values(
        // Two names: the result needs the folder, each name and three
        // terminators (60 + 151 + 101 + 1 = 313 bytes).
        ReplyCase{ "ResultAboveTheStandardBuffer", { TwoNames(150, 100), 0 }, { Run(59, 'f'), 0 }, true,
                   TwoNames(150, 100), Run(59, 'f') },
        // 59 + 151 + 49 + 1 = 260: fits, though text and folder together do not.
        ReplyCase{ "ResultEqualToTheStandardBuffer", { TwoNames(150, 48), 0 }, { Run(58, 'f'), 0 }, false, "", "" },
        // One name is written as its path: 59 + 1 + 197 + 1 = 258 bytes.
        ReplyCase{ "OneNameWhosePathFits", { Run(197, 'n'), 0 }, { Run(59, 'f'), 0 }, false, "", "" },
        ReplyCase{ "OneNameWhosePathDoesNot", { Run(199, 'n'), 0 }, { Run(60, 'f'), 0 }, true, Run(199, 'n'),
                   Run(60, 'f') },
        // A whole path is written as it is, whatever the folder: 251 bytes.
        ReplyCase{ "OneWholePathBesideALongFolder", { "/" + Run(249, 'p'), 0 }, { Run(100, 'f'), 0 }, false, "", "" },
        ReplyCase{ "SmallSelection", { "a.wav", 0 }, { "/music", 0 }, false, "", "" },
        // A negative reply counts as no text: no names need nothing; a name
        // in no folder is its path from the root.
        ReplyCase{ "ErrorForTheTextWithALongFolder", { "", -1 }, { Run(300, 'f'), 0 }, false, "", "" },
        ReplyCase{ "ErrorForTheFolderWithALongText", { Run(300, 't'), 0 }, { "", -5 }, true, Run(300, 't'), "" },
        ReplyCase{ "ErrorForBoth", { "", -1 }, { "", -1 }, false, "", "" }),
    [](const auto& info) { return std::string(info.param.label); });

// Through the offscreen dialog.
class MultiFileDialogRun : public fdd::FolderTest
{
protected:
    // Many names, each far longer than the standard buffer shares out.
    QStringList ManyNames(int n) const
    {
        QStringList names;
        for (int i = 0; i < n; ++i)
            names << QStringLiteral("recording-%1-of-a-long-session.wav").arg(i, 3, 10, QLatin1Char('0'));
        return names;
    }

    static std::vector<std::string> Paths(const QString& folder, const QStringList& names)
    {
        std::vector<std::string> paths;
        for (const QString& name : names)
            paths.push_back((folder + u'/' + name).toStdString());
        return paths;
    }

    // Creates the files, selects them all, confirms, and expects more than
    // the standard buffer holds, every path listed from the own buffers, in
    // order.
    void SelectAndExpectFromOwnBuffers(const QStringList& names)
    {
        fdd::CreateFiles(m_folder, names);
        TestMultiFileDialog dlg;
        fdd::WhenOpen([&](QFileDialog& dialog) {
            fdd::ShowFolder(dialog, m_folder, static_cast<int>(names.size()));
            fdd::SelectFiles(dialog, names);
            fdd::Confirm(dialog);
        });
        ASSERT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL)) << "the standard buffer overflowed";
        EXPECT_TRUE(dlg.OwnBuffers());
        EXPECT_EQ(dlg.Walk(), Paths(m_folder, names));
    }
};

// 40 names overflow the standard buffer; 1000 make a file-name text longer
// than a line edit holds unless told otherwise.
class MultiFileDialogLarge : public MultiFileDialogRun, public ::testing::WithParamInterface<int>
{
};

TEST_P(MultiFileDialogLarge, SelectionIsListedFromTheOwnBuffersInOrder)
{
    SelectAndExpectFromOwnBuffers(ManyNames(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Counts, MultiFileDialogLarge, ::testing::Values(40, 1000));

// The file-name text cannot carry a name with quotation marks: the own
// buffers then hold the dialog's result instead of the text's parse.
TEST_F(MultiFileDialogRun, ANameWithQuotationMarksIsListedFromTheDialogsResult)
{
    QStringList names = ManyNames(40);
    names.insert(20, QStringLiteral("say \"hi\".wav"));
    SelectAndExpectFromOwnBuffers(names);
}

TEST_F(MultiFileDialogRun, ALargeSelectionReplacedByASmallOneComesFromTheFramework)
{
    QStringList names = ManyNames(40);
    fdd::CreateFiles(m_folder, names);
    TestMultiFileDialog dlg;
    QStringList small{ names[3], names[7] };
    fdd::WhenOpen([&](QFileDialog& dialog) {
        fdd::ShowFolder(dialog, m_folder, static_cast<int>(names.size()));
        fdd::SelectFiles(dialog, names);
        EXPECT_TRUE(dlg.OwnBuffers());
        fdd::SelectFiles(dialog, small);
        EXPECT_FALSE(dlg.OwnBuffers()) << "dropped at the change to a selection that fits";
        fdd::Confirm(dialog);
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_FALSE(dlg.OwnBuffers());
    EXPECT_EQ(dlg.Walk(), Paths(m_folder, small));
}

TEST_F(MultiFileDialogRun, CancelAndANewRunDropTheLastRunsBuffers)
{
    QStringList names = ManyNames(40);
    fdd::CreateFiles(m_folder, names);
    TestMultiFileDialog dlg;
    fdd::WhenOpen([&](QFileDialog& dialog) {
        fdd::ShowFolder(dialog, m_folder, static_cast<int>(names.size()));
        fdd::SelectFiles(dialog, names);
        fdd::Cancel(dialog);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(CommDlgExtendedError(), 0u);

    fdd::WhenOpen([&](QFileDialog& dialog) { fdd::Cancel(dialog); });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_FALSE(dlg.OwnBuffers()) << "freed when the next run starts";
}

// Two names in a folder of exactly 100 characters, so that the result needs
// the size wanted: the folder, each name and three terminators.
class MultiFileDialogResultSize : public MultiFileDialogRun, public ::testing::WithParamInterface<int>
{
};

TEST_P(MultiFileDialogResultSize, NeedsOwnBuffersOnlyWhenTheResultDoesNotFit)
{
    const int nResult = GetParam();
    const int nPad = 100 - static_cast<int>(m_folder.size()) - 1;
    if (nPad < 1)
        GTEST_SKIP() << "the temporary folder's path is too long for this test";
    const QString folder = m_folder + u'/' + QString(nPad, u'p');
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_EQ(folder.size(), 100);
    const int nNames = nResult - 101 - 3;
    const int nFirst = nNames / 2;
    const QStringList names{ QString(nFirst - 4, u'a') + ".wav", QString(nNames - nFirst - 4, u'b') + ".wav" };
    fdd::CreateFiles(folder, names);

    TestMultiFileDialog dlg;
    fdd::WhenOpen([&](QFileDialog& dialog) {
        fdd::ShowFolder(dialog, folder, 2);
        fdd::SelectFiles(dialog, names);
        fdd::Confirm(dialog);
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(CommDlgExtendedError(), nResult > 260 ? static_cast<DWORD>(FNERR_BUFFERTOOSMALL) : 0u);
    EXPECT_EQ(dlg.OwnBuffers(), nResult > 260);
    EXPECT_EQ(dlg.Walk(), Paths(folder, names));
}

INSTANTIATE_TEST_SUITE_P(ResultSizes, MultiFileDialogResultSize, ::testing::Values(259, 260, 261));

// Names typed into the file-name field as a user types them (a quoted list
// with no blank after the last), in each form the dialog takes, the text
// shorter than, as long as and longer than the standard buffer, the dialog
// started in a shallow and in a deep folder. Each file is listed as its own
// path, and the own buffers hold the selection exactly when its result does
// not fit the standard buffer.
enum class Form { Names, WholePaths, UpAndOver, Subfolder, QuotationMarks, Home };

const char* FormName(Form form)
{
    switch (form) {
    case Form::Names: return "Names";
    case Form::WholePaths: return "WholePaths";
    case Form::UpAndOver: return "UpAndOver";
    case Form::Subfolder: return "Subfolder";
    case Form::QuotationMarks: return "QuotationMarks";
    case Form::Home: return "Home";
    }
    return "";
}

void PrintTo(Form form, std::ostream* os)
{
    *os << FormName(form);
}

using TypedCase = std::tuple<Form, int, bool>;   // form, typed length, deep start folder

class MultiFileDialogTyped : public MultiFileDialogRun, public ::testing::WithParamInterface<TypedCase>
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MultiFileDialogRun::SetUp());
        m_home = qgetenv("HOME");
    }
    void TearDown() override
    {
        qputenv("HOME", m_home);
        MultiFileDialogRun::TearDown();
    }

    QByteArray m_home;
};

TEST_P(MultiFileDialogTyped, ListsEveryFileAsItsPath)
{
    const auto [form, nTyped, bDeep] = GetParam();
    // The deep folder lies about 160 bytes down.
    const QString start = m_folder + (bDeep ? QStringLiteral("/a-folder-deep-down-in-a-long-collection-of-1/"
                                                             "a-folder-deep-down-in-a-long-collection-of-2/"
                                                             "a-folder-deep-down-in-a-long-collection-of-3")
                                            : QStringLiteral("/start"));
    const QString other = m_folder + QStringLiteral("/other");
    ASSERT_TRUE(QDir().mkpath(start + QStringLiteral("/sub")));
    ASSERT_TRUE(QDir().mkpath(other));
    qputenv("HOME", QFile::encodeName(m_folder));

    // Where the files lie, and what is typed before and after each one's name.
    QString folder = other, prefix, suffix = QStringLiteral(".wav");
    switch (form) {
    case Form::Names: folder = start; break;
    case Form::WholePaths: prefix = other + u'/'; break;
    case Form::UpAndOver: prefix = QDir(start).relativeFilePath(other) + u'/'; break;
    case Form::Subfolder: folder = start + QStringLiteral("/sub"); prefix = QStringLiteral("sub/"); break;
    case Form::QuotationMarks: folder = start; prefix = QStringLiteral("say \""); suffix = QStringLiteral("\".wav"); break;
    case Form::Home: prefix = QStringLiteral("~/other/"); break;
    }
    // Three names whose fill makes the text as long as wanted.
    const int nNames = 3;
    const int nFill = nTyped - (nNames - 1) - nNames * static_cast<int>(2 + prefix.size() + suffix.size());
    ASSERT_GE(nFill, nNames) << "the temporary folder's path is too long for this test";
    QStringList typed, names;
    std::vector<std::string> paths;
    for (int i = 0; i < nNames; ++i) {
        const int nThis = nFill / nNames + (i == nNames - 1 ? nFill % nNames : 0);
        const QString name = (form == Form::QuotationMarks ? prefix : QString()) + QString(nThis, QChar(u'a' + i)) + suffix;
        names << name;
        typed << prefix + QString(nThis, QChar(u'a' + i)) + suffix;
        paths.push_back((folder + u'/' + name).toStdString());
    }
    fdd::CreateFiles(folder, names);
    const QString text = u'"' + typed.join(QStringLiteral("\" \"")) + u'"';
    ASSERT_EQ(text.size(), nTyped);

    // The result: the folder shown, each file by its path below it or whole.
    size_t nResult = start.size() + 2;
    for (const std::string& path : paths)
        nResult += (path.rfind(start.toStdString() + '/', 0) == 0 ? path.size() - start.size() - 1 : path.size()) + 1;

    TestMultiFileDialog dlg;
    const QByteArray initial = start.toUtf8();
    dlg.m_ofn.lpstrInitialDir = initial.constData();
    fdd::WhenOpen([&](QFileDialog& dialog) {
        fdd::TypeFileName(dialog, text);
        fdd::ConfirmAsEnterDoes(dialog);
    });
    ASSERT_EQ(dlg.DoModal(), IDOK) << text.toStdString();
    EXPECT_EQ(dlg.Walk(), paths) << text.toStdString();
    EXPECT_EQ(dlg.OwnBuffers(), nResult > 260) << "the result needs " << nResult << " bytes";
}

INSTANTIATE_TEST_SUITE_P(
    Forms, MultiFileDialogTyped,
    ::testing::Combine(::testing::Values(Form::Names, Form::WholePaths, Form::UpAndOver, Form::Subfolder,
                                         Form::QuotationMarks, Form::Home),
                       ::testing::Values(150, 260, 420), ::testing::Bool()),
    [](const auto& info) {
        return std::string(FormName(std::get<0>(info.param))) + "_" + std::to_string(std::get<1>(info.param))
             + (std::get<2>(info.param) ? "_InADeepFolder" : "_InAShallowFolder");
    });

} // namespace
