/*
 * Drives a conversion through a dialog object without showing it. The constructor builds the file
 * list and hooks its item changes, SetFiles fills the rows, and Run starts the worker and spins a
 * local event loop until the dialog's thread pointer is null. Status texts gather by row in
 * m_shown, for Shown to read afterwards.
 */
#include "BenchConversion.h"

#include "afx/core/AfxStyles.h"
#include "convert/CConvertThread.h"
#include "convert/ConversionSettings.h"
#include "resource.h"
#include "support/AfxTestAccess.h"

#include <QEventLoop>
#include <QTimer>
#include <QTreeWidget>

#include <mutex>

namespace {

QTreeWidget* TreeOf(const CListCtrl& list)
{
    return static_cast<QTreeWidget*>(afx::WidgetFromHandle(list.m_hWnd));
}

} // namespace

BenchConversion::BenchConversion()
{
    const RECT rect = { 0, 0, 800, 400 };
    m_dlg.m_FileList.Create(WS_CHILD | LVS_REPORT, rect, nullptr, IDC_FILE_LIST);
    m_dlg.m_FileList.InsertColumn(0, "Fájl név", LVCFMT_LEFT, 500);
    m_dlg.m_FileList.InsertColumn(1, "Státusz", LVCFMT_LEFT, 200);
    QObject::connect(TreeOf(m_dlg.m_FileList), &QTreeWidget::itemChanged, [this](QTreeWidgetItem* item, int column) {
        const int nRow = item->treeWidget()->indexOfTopLevelItem(item);
        if (column != 1 || nRow < 0)
            return;
        // Rows may report in any order: a first text for row 2 grows an empty m_shown to 3
        // entries, leaving rows 0 and 1 without texts.
        if (static_cast<size_t>(nRow) >= m_shown.size())
            m_shown.resize(static_cast<size_t>(nRow) + 1);
        m_shown[static_cast<size_t>(nRow)].push_back(item->text(1).toStdString());
    });
}

BenchConversion::~BenchConversion()
{
    // The list was created with a null parent, so no parent widget deletes it. Deleting it here,
    // before the members go, also ends the connection whose lambda writes to m_shown.
    delete TreeOf(m_dlg.m_FileList);
}

void BenchConversion::SetFiles(const std::vector<std::string>& paths)
{
    m_dlg.m_FileList.DeleteAllItems();
    for (size_t i = 0; i < paths.size(); ++i)
        m_dlg.m_FileList.InsertItem(static_cast<int>(i), paths[i].c_str());
}

BOOL BenchConversion::Run(int nBitrateIndex, int nQualityIndex)
{
    m_shown.clear();
    // What OnConvert does: create the worker suspended, hand over the
    // settings by the window's tables, the window and a cleared stop flag,
    // then resume it.
    auto* pThread = static_cast<CConvertThread*>(
        AfxBeginThread(RUNTIME_CLASS(CConvertThread), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED));
    if (!pThread)
        return FALSE;
    // Set before the worker is resumed, because IsRunning takes a non-null pointer as a run in
    // progress; Run itself never clears it.
    m_dlg.m_pConvertThread = pThread;
    pThread->m_settings.nBitrate = ConversionSettings::BitrateFromIndex(nBitrateIndex);
    pThread->m_settings.nQuality = ConversionSettings::QualityFromIndex(nQualityIndex);
    pThread->m_pDialog = &m_dlg;
    pThread->m_pDialogLink = m_dlg.m_pDialogLink;
    pThread->m_bStop = 0;
    ResumeThread(pThread->m_hThread);

    // The worker's list calls arrive as events; its end posts nothing, so a
    // short poll notices it.
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!IsRunning())
            loop.quit();
    });
    poll.start();
    if (IsRunning())
        loop.exec();
    return TRUE;
}

std::vector<std::string> BenchConversion::Shown(int nRow) const
{
    // A negative row becomes a huge size_t and so gets the empty result, like a row past the end.
    return static_cast<size_t>(nRow) < m_shown.size() ? m_shown[static_cast<size_t>(nRow)] : std::vector<std::string>();
}

BOOL BenchConversion::IsRunning()
{
    std::lock_guard<std::mutex> hold(m_dlg.m_workerLock);
    return m_dlg.m_pConvertThread != nullptr;
}
