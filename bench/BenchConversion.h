// BenchConversion: a conversion run driven without a window on screen. It
// holds a CConverterDlg whose file list is a standalone hidden list, starts
// the worker exactly as the window's OnConvert does, and runs the
// user-interface thread's events until the worker has ended its run,
// recording every text that each status cell showed.
#pragma once

#include "ui/CConverterDlg.h"

#include <string>
#include <vector>

class BenchConversion
{
public:
    BenchConversion();
    ~BenchConversion();
    BenchConversion(const BenchConversion&) = delete;
    BenchConversion& operator=(const BenchConversion&) = delete;

    // Replaces the rows by these paths, with empty status cells.
    void SetFiles(const std::vector<std::string>& paths);
    // One run with the combo indices of the window (-1 = no selection);
    // returns when the worker has ended. FALSE when no worker could start.
    BOOL Run(int nBitrateIndex, int nQualityIndex);
    // The texts row nRow's status cell showed during the last run, in order.
    std::vector<std::string> Shown(int nRow) const;

private:
    BOOL IsRunning();

    CConverterDlg m_dlg;
    std::vector<std::vector<std::string>> m_shown;
};
