// CMultiFileDialog: selections of any size. Driven through the offscreen
// dialog for the own buffers' life (the sum of the two sizes against the
// standard buffer, a large selection replaced by a small one), and on its own
// buffers for the parse and the walk.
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

TEST_P(MultiFileDialogParse, ListsFolderSeparatorAndNameOncePerName)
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
        ParseCase{ "RootFolderGivesTwoSeparators", "/", "\"a.wav\" \"b.wav\" ", { "//a.wav", "//b.wav" } },
        ParseCase{ "FolderEndingInSeparatorGivesTwo", "/music/", "\"a.wav\" \"b.wav\" ",
                   { "/music//a.wav", "/music//b.wav" } },
        // Texts of another form: the walk stays inside what the parse left.
        ParseCase{ "NoBlankAfterTheLastName", "/music", "\"a.wav\" \"b.wav\"", { "/music/a.wav", "/music/b.wav" } },
        ParseCase{ "LoneNameWithoutQuotationMarksIsOneWholeName", "/music", "abc.wav", { "/music/abc.wav" } },
        ParseCase{ "TwoBlanksBetweenNames", "/music", "\"a.wav\"  \"b.wav\" ",
                   { "/music/a.wav", "/music/  ", "/music/b.wav" } },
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

const std::string kName200 = "\"" + std::string(197, 'n') + "\" ";   // a text of 200 bytes, size 201

INSTANTIATE_TEST_SUITE_P(
    Sizes, MultiFileDialogReplies,
    ::testing::Values(
        ReplyCase{ "SumAboveTheStandardBuffer", { kName200, 0 }, { std::string(59, 'f'), 0 }, true, kName200,
                   std::string(59, 'f') },
        ReplyCase{ "SumEqualToTheStandardBuffer", { kName200, 0 }, { std::string(58, 'f'), 0 }, false, "", "" },
        ReplyCase{ "SmallSelection", { "a.wav", 0 }, { "/music", 0 }, false, "", "" },
        // A negative reply counts as no text.
        ReplyCase{ "ErrorForTheTextWithALongFolder", { "", -1 }, { std::string(300, 'f'), 0 }, true, "",
                   std::string(300, 'f') },
        ReplyCase{ "ErrorForTheFolderWithALongText", { std::string(300, 't'), 0 }, { "", -5 }, true,
                   std::string(300, 't'), "" },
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

// Two names in a folder of exactly 100 characters, so that the folder's size
// (101) and the file-name text's size add up to the sum wanted.
class MultiFileDialogSum : public MultiFileDialogRun, public ::testing::WithParamInterface<int>
{
};

TEST_P(MultiFileDialogSum, NeedsOwnBuffersOnlyAboveTheStandardBuffer)
{
    const int nSum = GetParam();
    const int nPad = 100 - static_cast<int>(m_folder.size()) - 1;
    if (nPad < 1)
        GTEST_SKIP() << "the temporary folder's path is too long for this test";
    const QString folder = m_folder + u'/' + QString(nPad, u'p');
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_EQ(folder.size(), 100);
    // The text is "first" "second" with a blank after each: 2 + 1 per name, + 1.
    const int nNames = nSum - 101 - 7;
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
    EXPECT_EQ(CommDlgExtendedError(), 0u) << "the standard buffer holds two names";
    EXPECT_EQ(dlg.OwnBuffers(), nSum > 260);
    EXPECT_EQ(dlg.Walk(), Paths(folder, names));
}

INSTANTIATE_TEST_SUITE_P(Sums, MultiFileDialogSum, ::testing::Values(259, 260, 261));

} // namespace
