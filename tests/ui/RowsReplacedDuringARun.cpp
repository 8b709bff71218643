/*
 * Runs one conversion in a modal main window and swaps the list's rows in the middle of it. A
 * watcher on the list's change signal picks the moment of the swap and afterwards records what row
 * 0 shows. The checks wait until the swap is done and the worker thread is gone, then look at the
 * row, the record and the files on disk.
 */
#include "RowsReplacedDuringARun.h"

#include "DialogDriver.h"

#include "afx/core/AfxStyles.h"
#include "resource.h"
#include "support/FileListRows.h"
#include "support/TestFiles.h"
#include "support/WavBuilder.h"

#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using dialogdriver::Control;
using dialogdriver::PumpUntil;
using dialogdriver::RunModal;

void ExpectTheNewRowsGetNoStatusOfTheRun(const std::function<void(CConverterDlg& dlg, const std::string& cWav)>& replaceRows)
{
    WavBuilder wav;
    WavDescription desc;
    desc.channels = 2;
    const std::string longWav = wav.Write("long.wav", WavBuilder::WithSine(desc, WavSignal{ 20 * 44100, 440.0, 0.5 }));
    const std::string cWav = wav.Write("c.wav", WavBuilder::WithSine(desc, WavSignal{ 44100, 440.0, 0.5 }));
    // What the list watcher below records; it outlives the window.
    std::vector<std::string> shownAfter;   // row 0's texts once c.wav holds it
    // bReplacing goes up when the swap is queued, bReplaced once it is done, so changes made by
    // replaceRows itself are not recorded.
    bool bReplacing = false, bReplaced = false, bRunningAfter = false;

    CConverterDlg dlg;
    RunModal(dlg, [&] {
        FillRows(dlg.m_FileList, { longWav });
        auto* tree = qobject_cast<QTreeWidget*>(Control(dlg, IDC_FILE_LIST));
        ASSERT_NE(tree, nullptr);
        // Connected after FillRows, so filling the list cannot set off the swap.
        QObject::connect(tree, &QTreeWidget::itemChanged, tree, [&](QTreeWidgetItem* item, int column) {
            if (column != 1 || tree->indexOfTopLevelItem(item) != 0)
                return;
            if (bReplaced)
                shownAfter.push_back(item->text(1).toStdString());
            if (bReplacing)
                return;
            bReplacing = true;
            // Queued rather than called here: the swap may remove the very item whose change is
            // being signalled.
            QTimer::singleShot(0, [&] {
                replaceRows(dlg, cWav);
                std::lock_guard<std::mutex> hold(dlg.m_workerLock);
                bRunningAfter = dlg.m_pConvertThread != nullptr;
                bReplaced = true;
            });
        });
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CONVERT, BN_CLICKED), 0);
        PumpUntil([&] {
            std::lock_guard<std::mutex> hold(dlg.m_workerLock);
            return bReplaced && dlg.m_pConvertThread == nullptr;
        });

        // Without a run still going after the swap, the checks below would pass without proving
        // anything.
        ASSERT_TRUE(bRunningAfter) << "the run ended before c.wav came; the test needs a longer file";
        ASSERT_EQ(dlg.m_FileList.GetItemCount(), 1);
        EXPECT_EQ(dlg.m_FileList.GetItemText(0, 0).str(), cWav);
        EXPECT_EQ(StatusOf(dlg.m_FileList, 0), "");
        // Catches a text that was shown and later cleared, which the final status would miss;
        // front() is evaluated only on failure, when there is an entry.
        EXPECT_TRUE(shownAfter.empty()) << "c.wav's row showed " << shownAfter.front();
        EXPECT_FALSE(PathExists(wav.Dir() + "/c.mp3"));
        EXPECT_TRUE(PathExists(wav.Dir() + "/long.mp3")) << "the file in progress is finished";
        dlg.EndDialog(IDCANCEL);
    });
}
