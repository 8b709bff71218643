// ConvertRunner: the conversion driver that the tests and the benchmarks
// share. One run is started by the main window's own StartConversion, as
// OnConvert starts it, over a CConverterDlg that has no window on screen,
// only its list of two columns. The calling thread is the user-interface
// thread, so Wait() pumps its events while the worker runs: the worker's
// list calls are carried out there. Every text a status cell shows is
// recorded, and message boxes are answered and recorded. CloseWindow()
// destroys the window object as the program does when its window has
// closed.
#pragma once

#include "convert/ConversionSettings.h"
#include "ui/CConverterDlg.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QTreeWidget;

class ConvertRunner
{
public:
    ConvertRunner();
    ~ConvertRunner();
    ConvertRunner(const ConvertRunner&) = delete;
    ConvertRunner& operator=(const ConvertRunner&) = delete;

    // Replaces the rows by these paths, with empty status cells.
    void SetRows(const std::vector<std::string>& paths);
    void SetStatus(int nRow, const std::string& text);
    std::string Status(int nRow);

    // Starts a run as OnConvert does (CConverterDlg::StartConversion), by the
    // combo indices (-1 = none). FALSE when no worker started.
    BOOL Start(int nBitrateIndex = ConversionSettings::kDefaultBitrateIndex,
               int nQualityIndex = ConversionSettings::kDefaultQualityIndex);
    // Pumps the user-interface thread until the worker has ended its run.
    void Wait();
    BOOL Run(int nBitrateIndex = ConversionSettings::kDefaultBitrateIndex,
             int nQualityIndex = ConversionSettings::kDefaultQualityIndex)
    {
        const BOOL bStarted = Start(nBitrateIndex, nQualityIndex);
        Wait();
        return bStarted;
    }
    BOOL IsRunning();

    // The texts row nRow's status cell showed since the last ClearShown, in order.
    std::vector<std::string> Shown(int nRow) const;
    void ClearShown() { m_shown.clear(); }
    // The message boxes shown so far, in order.
    const std::vector<std::string>& Messages() const { return m_messages; }

    // Called on the user-interface thread after each status text.
    std::function<void(int nRow, const std::string& text)> m_onStatus;

    // Null once the list is gone.
    QTreeWidget* Tree();

    // Destroys the window object, list and all, during a run or after it, as
    // the program does when DoModal returns: its destructor raises the
    // worker's m_bAbandon, waits for it a bounded time and lets go of it.
    // Afterwards m_dlg is gone; IsRunning() is FALSE and Wait() returns at
    // once. A worker let go of may still run: WaitForWorkerThreads() waits
    // for its thread to end.
    void CloseWindow();
    // Waits until the process has no more threads than before the last
    // Start(); FALSE after a minute, or without /proc to count them.
    BOOL WaitForWorkerThreads();

private:
    std::unique_ptr<CConverterDlg> m_pWindow;   // null once closed
    int m_nThreadsBeforeStart = 0;

public:
    CConverterDlg& m_dlg;

private:
    std::map<int, std::vector<std::string>> m_shown;
    std::vector<std::string> m_messages;
};
