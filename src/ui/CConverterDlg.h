// CConverterDlg: the main window. It holds the file list, the bitrate and
// quality choices and the buttons, starts one conversion run at a time on a
// CConvertThread, and stops the run when the user leaves. The list is filled
// from the file selection and from files and folders dropped on the window.
//
// Its end with a run going on: the destructor raises the worker's
// m_bAbandon, so that it drops the file in progress (which has no name yet)
// and ends, and waits for it about a second (WORKER_WAIT_MS). A worker still
// running then is stuck in I/O (a hung network file system, say): the window
// closes m_pDialogLink, removes the hidden file of the worker's MP3 in
// progress if it has one, and goes, and the program may end without it. The
// worker never touches the window object again (see CDialogLink); the window
// never touches the worker again; the worker's unfinished MP3 goes with the
// process, and an earlier MP3 of its name is left as it was.
#pragma once

#include "afx/win/CDialog.h"
#include "afx/win/CListCtrl.h"
#include "convert/CDialogLink.h"

#include <memory>
#include <mutex>
#include <vector>

class CConvertThread;

class CConverterDlg : public CDialog
{
public:
    explicit CConverterDlg(CWnd* pParent = nullptr);
    // Waits for a running worker a bounded time, then lets go of it (above).
    ~CConverterDlg() override;

    // How long the destructor waits for a running worker to end, and then
    // for the removal of a hidden file the worker leaves (on a file system
    // that does not answer, the removal is left to the process's end).
    static constexpr int WORKER_WAIT_MS = 1000;
    static constexpr int LEFTOVER_WAIT_MS = 250;

    // The worker of the running conversion, null while none runs. The worker
    // clears it as its last act on this window.
    CConvertThread* m_pConvertThread;
    // Row i: the WAV file's full path in column 0, its status in column 1.
    CListCtrl m_FileList;

    // Guards m_pConvertThread between this window and the worker, so that the
    // window never writes into a worker that has just ended and deleted itself.
    std::mutex m_workerLock;
    // Handed to every worker this window starts, before it runs.
    const std::shared_ptr<CDialogLink> m_pDialogLink;

    // Starts a run over the list's rows unless one is running: a suspended
    // worker gets the tables' values for the combo indices (-1, no
    // selection, is corrected to the default's index), this window and a
    // cleared stop flag, and is resumed. OnConvert calls it between reading
    // and showing the controls; the tests' and benchmarks' driver, which has
    // no window on screen, calls it directly. FALSE when no run started.
    BOOL StartConversion(int& nBitrateIndex, int& nQualityIndex);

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
    afx_msg void OnDropFiles(HDROP hDropInfo);

    DECLARE_MESSAGE_MAP()

private:
    // Replaces every row with the paths, in order, each with an empty status:
    // the list as a confirmed selection and a drop of files leave it.
    void ListFiles(const std::vector<CString>& paths);
};
