// Files and folders dropped on the main window's list replace every row as a
// confirmed selection does: the dropped files in the drop's order, each with
// an empty status, a folder by the WAV files in it and in its subfolders
// (".wav" in any letter case, hidden ones and links to folders left out) in
// path order, any other file as it is. A drop during a run gets no status of
// the run's earlier rows.
#include "DialogDriver.h"
#include "RowsReplacedDuringARun.h"

#include "afx/core/AfxStyles.h"
#include "resource.h"
#include "support/DropUrls.h"
#include "support/FileListRows.h"
#include "support/StatusTexts.h"
#include "support/TestFiles.h"
#include "support/WavBuilder.h"
#include "ui/CConverterDlg.h"

#include <QAbstractScrollArea>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

using dialogdriver::Control;
using dialogdriver::PumpUntil;
using dialogdriver::RunModal;

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Paths(const CConverterDlg& dlg)
{
    std::vector<std::string> paths;
    for (int i = 0; i < dlg.m_FileList.GetItemCount(); ++i) {
        paths.push_back(dlg.m_FileList.GetItemText(i, 0).str());
        EXPECT_EQ(StatusOf(dlg.m_FileList, i), "") << "row " << i;
    }
    return paths;
}

// Where a drop on the list lands: its viewport, the part that shows the rows.
QWidget* ListArea(const CConverterDlg& dlg)
{
    auto* list = qobject_cast<QAbstractScrollArea*>(Control(dlg, IDC_FILE_LIST));
    return list ? list->viewport() : nullptr;
}

// Drops the paths on the list as a file manager gives them, file URLs with
// every byte but "/" percent-encoded, and waits for the rows to change from
// what they were.
void DropOnList(CConverterDlg& dlg, const std::vector<std::string>& paths)
{
    QList<QUrl> urls;
    for (const std::string& path : paths)
        urls << QUrl::fromEncoded("file://" + QByteArray::fromStdString(path).toPercentEncoding("/"));
    const int nBefore = dlg.m_FileList.GetItemCount();
    const std::string firstBefore = nBefore ? dlg.m_FileList.GetItemText(0, 0).str() : "";
    ASSERT_EQ(DropUrls(ListArea(dlg), urls), Qt::CopyAction);
    PumpUntil([&] {
        return dlg.m_FileList.GetItemCount() != nBefore
            || (nBefore && dlg.m_FileList.GetItemText(0, 0).str() != firstBefore);
    });
}

struct DropCase
{
    const char* label;
    std::vector<std::string> dropped;   // below the test's folder; a "/" at the end as some file managers write it
    std::vector<std::string> rows;
};

void PrintTo(const DropCase& c, std::ostream* os)
{
    *os << c.label;
}

class OnDropFiles : public ::testing::TestWithParam<DropCase>
{
protected:
    void SetUp() override
    {
        const fs::path root = m_dir.Dir();
        for (const char* folder : { "Album/CD 2", "Album/.thumbnails", "Other", "Empty" })
            fs::create_directories(root / folder);
        for (const char* file : { "single.wav", "readme.txt", "sz\xe9l.wav", "Album/02 b.WAV", "Album/01 a.wav",
                                  "Album/notes.txt", "Album/.hidden.wav", "Album/cover.jpg", "Album/CD 2/01 c.Wav",
                                  "Album/.thumbnails/x.wav", "Other/o.wav", "Empty/list.m3u" })
            WriteText((root / file).string(), "");
        fs::create_directory_symlink(root / "Other", root / "Album" / "link-to-other");
        fs::create_directory_symlink(root / "Album", root / "link-to-album");
    }

    WavBuilder m_dir;   // for its temporary folder
};

TEST_P(OnDropFiles, ReplaceEveryRowWithWhatTheyBring)
{
    const DropCase& c = GetParam();
    const std::string root = m_dir.Dir() + '/';
    std::vector<std::string> dropped, expected;
    for (const std::string& path : c.dropped)
        dropped.push_back(root + path);
    for (const std::string& path : c.rows)
        expected.push_back(root + path);

    CConverterDlg dlg;
    RunModal(dlg, [&] {
        FillRows(dlg.m_FileList, { "/earlier/a.wav", "/earlier/b.wav" });
        dlg.m_FileList.SetItemText(0, 1, kDone.c_str());
        ASSERT_NO_FATAL_FAILURE(DropOnList(dlg, dropped));
        EXPECT_EQ(Paths(dlg), expected);
        dlg.EndDialog(IDCANCEL);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Drops, OnDropFiles,
    ::testing::Values(
        DropCase{ "FilesAsTheyAre", { "single.wav", "readme.txt" }, { "single.wav", "readme.txt" } },
        DropCase{ "AFolderByItsWavFilesInPathOrder", { "Album" },
                  { "Album/01 a.wav", "Album/02 b.WAV", "Album/CD 2/01 c.Wav" } },
        DropCase{ "InTheDropsOrder", { "Album/CD 2/", "single.wav", "Album/" },
                  { "Album/CD 2/01 c.Wav", "single.wav", "Album/01 a.wav", "Album/02 b.WAV", "Album/CD 2/01 c.Wav" } },
        DropCase{ "ALinkToAFolderDroppedItself", { "link-to-album" },
                  { "link-to-album/01 a.wav", "link-to-album/02 b.WAV", "link-to-album/CD 2/01 c.Wav" } },
        DropCase{ "ANameThatIsNotUtf8", { "sz\xe9l.wav" }, { "sz\xe9l.wav" } },
        DropCase{ "AFileThatIsGone", { "gone.wav", "Other" }, { "gone.wav", "Other/o.wav" } },
        DropCase{ "AFolderWithoutWavFiles", { "Empty" }, {} }),
    [](const auto& info) { return std::string(info.param.label); });

TEST(OnDropFilesDuringARun, TheNewRowsGetNoStatusOfTheRun)
{
    ExpectTheNewRowsGetNoStatusOfTheRun([](CConverterDlg& dlg, const std::string& cWav) { DropOnList(dlg, { cWav }); });
}

} // namespace
