/*
 * Runs a conversion through a real CConverterDlg of which only the list control is created. The
 * constructor hooks the list's itemChanged signal and the message box handler, so status texts and
 * messages land in m_shown and m_messages as they occur. Rows go in before Start, and Wait then
 * runs an event loop until the dialog's worker pointer is null. Start also takes the thread count
 * that WaitForWorkerThreads compares against.
 */
#include "support/ConvertRunner.h"

#include "afx/core/AfxStyles.h"
#include "afx/win/AfxMessageBox.h"
#include "resource.h"
#include "support/AfxTestAccess.h"
#include "support/FileListRows.h"

#include <QEventLoop>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <thread>

namespace {

// The process's threads, or -1 where there is no /proc to count them (a
// conversion may run in a container without one).
int ThreadCount()
{
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/self/task", error);
    if (error)
        return -1;
    // Each entry of the folder is one thread, and a default-constructed iterator marks the end.
    return static_cast<int>(std::distance(tasks, std::filesystem::directory_iterator()));
}

} // namespace

ConvertRunner::ConvertRunner()
    : m_pWindow(std::make_unique<CConverterDlg>()), m_dlg(*m_pWindow)
{
    const RECT rect = { 0, 0, 600, 300 };
    m_dlg.m_FileList.Create(WS_CHILD | LVS_REPORT, rect, nullptr, IDC_FILE_LIST);
    m_dlg.m_FileList.InsertColumn(0, "Fájl név", LVCFMT_LEFT, 400);
    m_dlg.m_FileList.InsertColumn(1, "Státusz", LVCFMT_LEFT, 150);
    QObject::connect(Tree(), &QTreeWidget::itemChanged, [this](QTreeWidgetItem* item, int column) {
        if (column != 1)
            return;
        const int nRow = item->treeWidget()->indexOfTopLevelItem(item);
        const std::string text = item->text(1).toStdString();
        m_shown[nRow].push_back(text);
        if (m_onStatus)
            m_onStatus(nRow, text);
    });
    AfxSetMessageBoxHandler([this](LPCTSTR lpszText, LPCTSTR, UINT) {
        m_messages.push_back(lpszText);
        return IDOK;
    });
}

ConvertRunner::~ConvertRunner()
{
    Wait();
    AfxSetMessageBoxHandler(nullptr);
    // Members are destroyed before m_pWindow, which is declared first, so the tree and its signal
    // must go while m_shown and m_onStatus still exist. After CloseWindow this deletes null, which
    // does nothing.
    delete Tree();
}

QTreeWidget* ConvertRunner::Tree()
{
    if (!m_pWindow)
        return nullptr;
    return static_cast<QTreeWidget*>(afx::WidgetFromHandle(m_dlg.m_FileList.m_hWnd));
}

void ConvertRunner::SetRows(const std::vector<std::string>& paths)
{
    FillRows(m_dlg.m_FileList, paths);
}

void ConvertRunner::SetStatus(int nRow, const std::string& text)
{
    m_dlg.m_FileList.SetItemText(nRow, 1, text.c_str());
    // Drops the row's whole record, including the text that itemChanged has just added for this
    // call.
    m_shown.erase(nRow);
}

std::string ConvertRunner::Status(int nRow)
{
    return StatusOf(m_dlg.m_FileList, nRow);
}

BOOL ConvertRunner::Start(int nBitrateIndex, int nQualityIndex)
{
    // Counted before the worker exists, so that its thread is not part of the baseline.
    m_nThreadsBeforeStart = ThreadCount();
    return m_dlg.StartConversion(nBitrateIndex, nQualityIndex);
}

BOOL ConvertRunner::IsRunning()
{
    if (!m_pWindow)
        return FALSE;
    std::lock_guard<std::mutex> hold(m_dlg.m_workerLock);
    return m_dlg.m_pConvertThread != nullptr;
}

void ConvertRunner::Wait()
{
    // The worker posts its list calls to this thread and waits for each; a
    // short poll notices the end of the run, which posts nothing.
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!IsRunning())
            loop.quit();
    });
    poll.start();
    // A run that ends between this check and exec is caught by the next tick, as the timer
    // repeats.
    if (IsRunning())
        loop.exec();
}

void ConvertRunner::CloseWindow()
{
    m_pWindow.reset();
}

BOOL ConvertRunner::WaitForWorkerThreads()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    if (m_nThreadsBeforeStart < 0)
        return FALSE;   // cannot tell
    // With 3 threads before Start and the worker as a fourth, this loops until the count is back
    // to 3.
    while (ThreadCount() > m_nThreadsBeforeStart) {
        if (std::chrono::steady_clock::now() > deadline)
            return FALSE;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return TRUE;
}

std::vector<std::string> ConvertRunner::Shown(int nRow) const
{
    auto it = m_shown.find(nRow);
    return it == m_shown.end() ? std::vector<std::string>() : it->second;
}
