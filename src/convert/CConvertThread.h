// CConvertThread: the worker thread of one conversion run. It walks the rows
// of the main window's file list from the top, turns each row's WAV file into
// an MP3 file beside it with LAME, and writes the progress (" 50%") and the
// outcome of each file into the row's status cell. It reaches the list only
// through the list control's messages, which the user-interface thread
// carries out while the worker waits.
//
// A status is true: the file selection may replace the rows during a run,
// so every progress or outcome text goes to its row only while that row
// still holds the path the worker read for it (CListCtrl::SetItemTextIf: the
// test and the write are one step on the user-interface thread). Otherwise
// the text is dropped. The run itself goes on by row number: the row count
// is read once at the start, and each row's path when the worker reaches it,
// so rows that replaced the old ones are converted from the next row on.
//
// The conversion of each row's file, from its path to its outcome, is
// CFileConversion's, which touches no window; this class reads the rows,
// shows what that conversion reports, pauses between files, and shows LAME's
// error reports in a message box. A complete MP3 is synced to the disk and
// named (CFileConversion::Finish) on a thread of its own while the worker
// encodes the next row, since the disk's wait would otherwise add to every
// file; its row shows "Kész." when that is done, at the latest before the
// run ends. One MP3 is finished at a time, and one that may have the same
// name as the next row's MP3 before that one is created.
//
// The window creates it suspended, fills in m_settings, m_pDialog,
// m_pDialogLink and m_bStop, and resumes it; the object deletes itself when
// its thread ends. It reaches the window only through m_pDialogLink (see
// CDialogLink), so a worker that the window stopped waiting for, stuck in
// I/O, never touches the window object once it is gone.
//
// An MP3 appears under its name only when it is complete (CMp3File): a file
// that fails, or that is abandoned because the window is going away
// (m_bAbandon), leaves an earlier MP3 of that name as it was and nothing
// else. It never writes over its input: an output path that names the input
// file is refused.
#pragma once

#include "afx/core/CString.h"
#include "afx/core/CWinThread.h"
#include "convert/CDialogLink.h"
#include "convert/CWaveFile.h"
#include "convert/ConversionSettings.h"

#include <lame/lame.h>

#include <atomic>
#include <cstdarg>
#include <future>
#include <memory>

class CConverterDlg;
class CMp3File;

class CConvertThread : public CWinThread
{
    DECLARE_DYNCREATE(CConvertThread)
protected:
    CConvertThread();   // created by AfxBeginThread from the run-time class

public:
    ~CConvertThread() override;

    BOOL InitInstance() override;
    int Run() override;
    int ExitInstance() override;

    // The MP3 path for a WAV path, as CFileConversion::GetOutputPath names it.
    static CString GetOutputPath(const CString& strInput);

    ConversionSettings m_settings;     // written by the window before the thread runs
    lame_global_flags* m_pEncoder;     // the encoder of the file being converted (CFileConversion sets it)
    CWaveFile m_waveFile;              // reads every WAV file of the run, one at a time
    CConverterDlg* m_pDialog;          // the main window, written before the thread runs
    // The way to the window: m_pDialog is used only under a Use of it.
    // Written before the thread runs.
    std::shared_ptr<CDialogLink> m_pDialogLink;
    std::atomic<int> m_bStop;          // stop before the next row (the window's exit path)
    // Set by the window while it is being destroyed: drop the file being
    // encoded (it never gets a name), show nothing, end the run.
    std::atomic<int> m_bAbandon;

protected:
    // LAME's error reports: formatted and shown in a message box, while the
    // worker waits for it to be closed.
    static void EncoderErrorCallback(const char* pszFormat, va_list args);

    DECLARE_MESSAGE_MAP()

private:
    BOOL ConvertFile(int nRow, float* pSamples, BYTE* pMp3Buffer);
    void FinishInBackground(int nRow, const CString& strInput, std::shared_ptr<CMp3File> pMp3File);
    // Shows the outcome of the MP3 being finished once it is there; with
    // bWait, waits for it.
    void ShowFinished(BOOL bWait);
    // Show a text in row nRow's status cell while the row holds strInput.
    void ShowStatus(int nRow, const CString& strInput, UINT nIDText);
    void ShowProgress(int nRow, const CString& strInput, int nPercent);

    // The MP3 being finished, valid while there is one, and its row.
    std::future<UINT> m_finishing;
    int m_nFinishingRow = 0;
    CString m_strFinishingInput;
};
