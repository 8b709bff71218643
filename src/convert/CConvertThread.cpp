#include "convert/CConvertThread.h"

#include "afx/win/AfxMessageBox.h"
#include "convert/CFileConversion.h"
#include "convert/CMp3File.h"
#include "resource.h"
#include "ui/CConverterDlg.h"

#include <cassert>
#include <chrono>
#include <mutex>
#include <system_error>

IMPLEMENT_DYNCREATE(CConvertThread, CWinThread)

BEGIN_MESSAGE_MAP(CConvertThread, CWinThread)
END_MESSAGE_MAP()

CConvertThread::CConvertThread()
    : m_settings{}, m_pEncoder(nullptr), m_pDialog(nullptr), m_bStop(0), m_bAbandon(0)
{
}

CConvertThread::~CConvertThread() = default;

BOOL CConvertThread::InitInstance()
{
    return TRUE;
}

int CConvertThread::ExitInstance()
{
    return CWinThread::ExitInstance();
}

CString CConvertThread::GetOutputPath(const CString& strInput)
{
    return CFileConversion::GetOutputPath(strInput);
}

void CConvertThread::EncoderErrorCallback(const char* pszFormat, va_list args)
{
    CString strMessage;
    strMessage.FormatV(pszFormat, args);
    AfxMessageBox(strMessage, MB_OK);
}

int CConvertThread::Run()
{
    assert(m_pDialog && m_pDialogLink && "the window hands itself over before it resumes the thread");
    int nRows = 0;
    if (CDialogLink::Use dialog{ *m_pDialogLink })
        nRows = m_pDialog->m_FileList.GetItemCount();
    m_bStop = 0;

    float* pSamples = new float[CFileConversion::SAMPLE_BUFFER_SIZE];
    BYTE* pMp3Buffer = new BYTE[CFileConversion::MP3_BUFFER_SIZE];
    for (int nRow = 0; nRow < nRows && !m_bStop && !m_bAbandon; ++nRow) {
        if (!ConvertFile(nRow, pSamples, pMp3Buffer))
            break;
    }
    ShowFinished(TRUE);
    delete[] pMp3Buffer;
    delete[] pSamples;

    // The last touch of the window: once the pointer is null, the window may
    // go and nobody writes into this object any more. A window that stopped
    // waiting for this worker has let go of it already.
    if (CDialogLink::Use dialog{ *m_pDialogLink }) {
        std::lock_guard<std::mutex> hold(m_pDialog->m_workerLock);
        m_pDialog->m_pConvertThread = nullptr;
    }
    PostQuitMessage(0);
    return CWinThread::Run();
}

// Converts one row's file and shows its outcome. FALSE when the file was
// abandoned and the run must end.
BOOL CConvertThread::ConvertFile(int nRow, float* pSamples, BYTE* pMp3Buffer)
{
    ShowFinished(FALSE);
    // A row that no longer exists reads as an empty path, which no file has.
    CString strInput;
    if (CDialogLink::Use dialog{ *m_pDialogLink })
        strInput = m_pDialog->m_FileList.GetItemText(nRow, 0);
    else
        return FALSE;
    CFileConversion conversion(m_waveFile, m_pEncoder, m_settings, m_bAbandon, EncoderErrorCallback,
                               &m_pDialogLink->m_leftovers);
    if (!conversion.Open(strInput)) {
        ShowStatus(nRow, strInput, IDS_ERR_WAV);
        return TRUE;
    }
    // The same MP3 twice in the list (or two names of one in a folder that
    // ignores case): the earlier is named before the later is created, which
    // then replaces it.
    if (m_finishing.valid()
        && CMp3File::MayBeSameFile(CFileConversion::GetOutputPath(m_strFinishingInput),
                                   CFileConversion::GetOutputPath(strInput)))
        ShowFinished(TRUE);
    auto pMp3File = std::make_shared<CMp3File>();
    const UINT nResult = conversion.Encode(pSamples, pMp3Buffer, *pMp3File, [&](int nPercent) {
        ShowFinished(FALSE);
        ShowProgress(nRow, strInput, nPercent);
    });
    if (nResult == CFileConversion::ABANDONED)
        return FALSE;
    if (nResult == IDS_DONE)
        FinishInBackground(nRow, strInput, pMp3File);
    else
        ShowStatus(nRow, strInput, nResult);
    Sleep(5);
    return TRUE;
}

void CConvertThread::FinishInBackground(int nRow, const CString& strInput, std::shared_ptr<CMp3File> pMp3File)
{
    ShowFinished(TRUE);
    try {
        m_finishing = std::async(std::launch::async, [pMp3File] { return CFileConversion::Finish(*pMp3File); });
    } catch (const std::system_error&) {
        // No thread to be had: finished here, then.
        ShowStatus(nRow, strInput, CFileConversion::Finish(*pMp3File));
        return;
    }
    m_nFinishingRow = nRow;
    m_strFinishingInput = strInput;
}

void CConvertThread::ShowFinished(BOOL bWait)
{
    if (!m_finishing.valid())
        return;
    if (!bWait && m_finishing.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return;
    ShowStatus(m_nFinishingRow, m_strFinishingInput, m_finishing.get());
}

void CConvertThread::ShowStatus(int nRow, const CString& strInput, UINT nIDText)
{
    CDialogLink::Use dialog(*m_pDialogLink);
    if (!dialog)
        return;
    CString strStatus;
    strStatus.LoadString(nIDText);
    m_pDialog->m_FileList.SetItemTextIf(nRow, strInput, 1, strStatus);
}

void CConvertThread::ShowProgress(int nRow, const CString& strInput, int nPercent)
{
    CDialogLink::Use dialog(*m_pDialogLink);
    if (!dialog)
        return;
    CString strStatus;
    strStatus.Format(" %d%%", nPercent);
    m_pDialog->m_FileList.SetItemTextIf(nRow, strInput, 1, strStatus);
}
