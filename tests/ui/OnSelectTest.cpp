// "Kiválasztás" in the main window: every confirmed selection, small or
// larger than the file dialog's standard buffer, replaces all rows with the
// chosen paths and empty status cells; a cancelled one changes nothing; the
// dialog opens in the process's current directory; the main window stays. A
// selection confirmed during a run gets no status of the run's earlier rows.
#include "DialogDriver.h"
#include "FileDialogDriver.h"
#include "RowsReplacedDuringARun.h"

#include "afx/core/AfxStyles.h"
#include "afx/win/CDataExchange.h"
#include "resource.h"
#include "support/StatusTexts.h"
#include "ui/CConverterDlg.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fdd = filedialogdriver;
using dialogdriver::Control;
using dialogdriver::RunModal;
using dialogdriver::Window;

namespace {

struct Row
{
    std::string path, status;
    bool operator==(const Row&) const = default;
};

void PrintTo(const Row& row, std::ostream* os)
{
    *os << '[' << row.path << " | " << row.status << ']';
}

std::vector<Row> Rows(CConverterDlg& dlg)
{
    std::vector<Row> rows;
    for (int i = 0; i < dlg.m_FileList.GetItemCount(); ++i)
        rows.push_back({ dlg.m_FileList.GetItemText(i, 0).str(), dlg.m_FileList.GetItemText(i, 1).str() });
    return rows;
}

// Records the direction of every data exchange.
class RecordingDlg : public CConverterDlg
{
public:
    std::vector<BOOL> m_exchanges;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        m_exchanges.push_back(pDX->m_bSaveAndValidate);
        CConverterDlg::DoDataExchange(pDX);
    }
};

class OnSelectTest : public fdd::FolderTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(FolderTest::SetUp());
        for (int i = 0; i < 40; ++i)
            m_names << QStringLiteral("session-%1-take-with-a-long-name.wav").arg(i, 2, 10, QLatin1Char('0'));
        fdd::CreateFiles(m_folder, m_names);
    }

    // Presses "Kiválasztás"; the file dialog that opens runs steps.
    void Select(CConverterDlg& dlg, std::function<void(QFileDialog&)> steps)
    {
        fdd::WhenOpen(std::move(steps));
        auto* button = qobject_cast<QAbstractButton*>(Control(dlg, IDOK));
        ASSERT_NE(button, nullptr);
        ASSERT_EQ(button->text(), QStringLiteral("Kiválasztás"));
        button->click();
        EXPECT_TRUE(Window(dlg)->isVisible()) << "the main window stays open";
    }

    // Selects names in the test folder and confirms.
    void SelectAndConfirm(CConverterDlg& dlg, const QStringList& names)
    {
        Select(dlg, [&](QFileDialog& dialog) {
            fdd::ShowFolder(dialog, m_folder, static_cast<int>(m_names.size()));
            fdd::SelectFiles(dialog, names);
            fdd::Confirm(dialog);
        });
    }

    std::vector<Row> Expected(const QStringList& names) const
    {
        std::vector<Row> rows;
        for (const QString& name : names)
            rows.push_back({ (m_folder + u'/' + name).toStdString(), "" });
        return rows;
    }

    QStringList m_names;
};

TEST_F(OnSelectTest, EveryConfirmedSelectionReplacesAllRowsWithEmptyStatus)
{
    CConverterDlg dlg;
    RunModal(dlg, [&] {
        // Small, larger than the standard buffer, small again; a status text
        // left from a run goes with its row.
        const QStringList rounds[] = { m_names.mid(0, 3), m_names, m_names.mid(10, 1) };
        for (const QStringList& names : rounds) {
            if (dlg.m_FileList.GetItemCount() > 0)
                dlg.m_FileList.SetItemText(0, 1, kDone.c_str());
            SelectAndConfirm(dlg, names);
            EXPECT_EQ(Rows(dlg), Expected(names));
        }
        dlg.EndDialog(IDCANCEL);
    });
}

TEST_F(OnSelectTest, CancelKeepsEveryRow)
{
    CConverterDlg dlg;
    RunModal(dlg, [&] {
        SelectAndConfirm(dlg, m_names.mid(0, 2));
        dlg.m_FileList.SetItemText(1, 1, " 50%");
        const std::vector<Row> before = Rows(dlg);
        Select(dlg, [&](QFileDialog& dialog) {
            fdd::ShowFolder(dialog, m_folder, static_cast<int>(m_names.size()));
            fdd::SelectFiles(dialog, m_names);
            fdd::Cancel(dialog);
        });
        EXPECT_EQ(Rows(dlg), before);
        dlg.EndDialog(IDCANCEL);
    });
}

TEST_F(OnSelectTest, TheDialogOpensInTheCurrentDirectoryWhichFollowsTheLastSelection)
{
    ASSERT_TRUE(QDir(m_folder).mkdir("other"));
    const QString other = QDir(m_folder + "/other").canonicalPath();
    fdd::CreateFiles(other, { "x.wav" });
    ASSERT_EQ(chdir(QFile::encodeName(QDir(m_folder).canonicalPath()).constData()), 0);

    CConverterDlg dlg;
    RunModal(dlg, [&] {
        QString opened;
        Select(dlg, [&](QFileDialog& dialog) {
            opened = dialog.directory().absolutePath();
            fdd::ShowFolder(dialog, other, 1);
            fdd::SelectFiles(dialog, { "x.wav" });
            fdd::Confirm(dialog);
        });
        EXPECT_EQ(opened, QDir(m_folder).canonicalPath());
        Select(dlg, [&](QFileDialog& dialog) {
            opened = dialog.directory().absolutePath();
            fdd::Cancel(dialog);
        });
        EXPECT_EQ(opened, other);
        dlg.EndDialog(IDCANCEL);
    });
}

TEST_F(OnSelectTest, ReadsTheChoicesBeforeAndPutsThemBackAfterEveryRun)
{
    RecordingDlg dlg;
    RunModal(dlg, [&] {
        for (bool bConfirm : { true, false }) {
            dlg.m_exchanges.clear();
            Select(dlg, [&](QFileDialog& dialog) {
                fdd::ShowFolder(dialog, m_folder, static_cast<int>(m_names.size()));
                fdd::SelectFiles(dialog, m_names.mid(0, 2));
                if (bConfirm)
                    fdd::Confirm(dialog);
                else
                    fdd::Cancel(dialog);
            });
            EXPECT_EQ(dlg.m_exchanges, (std::vector<BOOL>{ TRUE, FALSE })) << (bConfirm ? "confirmed" : "cancelled");
        }
        dlg.EndDialog(IDCANCEL);
    });
}

// Names with quotation marks, as Linux allows them, chosen every way a user
// can, among a few files and among enough that the selection does not fit
// the standard buffer: each chosen file becomes one row of its own path.
enum class Way { Click, SelectAll, TypeList, TypeBare };

struct QuotedCase
{
    const char* label;
    Way way;
    bool bLarge;            // among the 40 long names of the fixture
    QStringList names;      // chosen (clicked or typed); all listed for SelectAll
};

void PrintTo(const QuotedCase& c, std::ostream* os)
{
    *os << c.label;
}

const QStringList kQuoted = { QStringLiteral("say \"hi\".wav"), QStringLiteral("\"quoted\".wav"),
                              QStringLiteral("end\".wav"), QStringLiteral("a \" \"b.wav") };

class OnSelectQuoted : public OnSelectTest, public ::testing::WithParamInterface<QuotedCase>
{
};

TEST_P(OnSelectQuoted, ListsEveryChosenFileAsItself)
{
    const QuotedCase& c = GetParam();
    QTemporaryDir few;
    const QString folder = c.bLarge ? m_folder : few.path();
    fdd::CreateFiles(folder, kQuoted);
    // Qt reads a bare typed say "hi".wav as "hi": a file of that name must not be taken.
    fdd::CreateFiles(folder, { QStringLiteral("hi") });
    QStringList listed = kQuoted;
    if (c.bLarge)
        listed += m_names;

    CConverterDlg dlg;
    RunModal(dlg, [&] {
        QStringList chosen = c.names;
        if (c.bLarge && c.way != Way::SelectAll)
            chosen += m_names;
        Select(dlg, [&](QFileDialog& dialog) {
            fdd::ShowFolder(dialog, folder, static_cast<int>(listed.size()));
            switch (c.way) {
            case Way::Click:
                fdd::SelectFiles(dialog, chosen);
                break;
            case Way::SelectAll:
                fdd::SelectAll(dialog);
                chosen = fdd::ListedNames(dialog);
                break;
            case Way::TypeList:
                fdd::TypeFileName(dialog, u'"' + chosen.join(QStringLiteral("\" \"")) + u'"');
                break;
            case Way::TypeBare:
                fdd::TypeFileName(dialog, chosen.join(QString()));
                break;
            }
            fdd::Confirm(dialog);
        });
        std::vector<Row> expected;
        for (const QString& name : chosen)
            expected.push_back({ (folder + u'/' + name).toStdString(), "" });
        EXPECT_EQ(Rows(dlg), expected);
        dlg.EndDialog(IDCANCEL);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Ways, OnSelectQuoted,
    ::testing::Values(QuotedCase{ "ClickedAmongFew", Way::Click, false, { kQuoted[0], kQuoted[3], kQuoted[1] } },
                      QuotedCase{ "AllAmongFew", Way::SelectAll, false, {} },
                      QuotedCase{ "TypedListAmongFew", Way::TypeList, false, kQuoted },
                      QuotedCase{ "TypedBare", Way::TypeBare, false, { kQuoted[0] } },
                      QuotedCase{ "ClickedAmongMany", Way::Click, true, kQuoted },
                      QuotedCase{ "AllAmongMany", Way::SelectAll, true, {} },
                      QuotedCase{ "TypedListAmongMany", Way::TypeList, true, { kQuoted[2], kQuoted[0] } }),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(OnSelectTest, ASelectionConfirmedDuringARunGetsNoStatusOfTheRun)
{
    ExpectTheNewRowsGetNoStatusOfTheRun([this](CConverterDlg& dlg, const std::string& cWav) {
        const QFileInfo file(QString::fromStdString(cWav));
        Select(dlg, [&](QFileDialog& dialog) {
            fdd::ShowFolder(dialog, file.path(), 2);
            fdd::SelectFiles(dialog, { file.fileName() });
            fdd::Confirm(dialog);
        });
    });
}

} // namespace
