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
    // Waits until no worker refers to this window any more (see the .cpp).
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
    int m_nBitrateIndex;   // IDC_BITRATE's selection, -1 for none
    int m_nQualityIndex;   // IDC_QUALITY's selection, -1 for none
    HICON m_hIcon;

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnCancel() override;

    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnSelect();
    afx_msg void OnConvert();
    afx_msg void OnSize(UINT nType, int cx, int cy);

    DECLARE_MESSAGE_MAP()
};
