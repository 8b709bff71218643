// CConverterDlg: the main window. It holds the file list, the bitrate and
// quality choices and the buttons, starts one conversion run at a time on a
// CConvertThread, and stops the run when the user leaves.
#pragma once

#include "afx/win/CDialog.h"
#include "afx/win/CListCtrl.h"

#include <mutex>

class CConvertThread;

class CConverterDlg : public CDialog
{
public:
    explicit CConverterDlg(CWnd* pParent = nullptr);
    ~CConverterDlg() override;

    // The worker of the running conversion, null while none runs. The worker
    // clears it as its last act on this window.
    CConvertThread* m_pConvertThread;
    // Row i: the WAV file's full path in column 0, its status in column 1.
    CListCtrl m_FileList;

    // Guards m_pConvertThread between this window and the worker, so that the
    // window never writes into a worker that has just ended and deleted itself.
    std::mutex m_workerLock;

protected:
    int m_nBitrateIndex;
    int m_nQualityIndex;
    HICON m_hIcon;
};
