#include "convert/CConvertThread.h"

#include "afx/win/AfxMessageBox.h"
#include "convert/CMp3File.h"
#include "resource.h"
#include "ui/CConverterDlg.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <mutex>

namespace {

const int BLOCK_FRAMES = 2048;
const int SAMPLE_BUFFER_SIZE = 2 * BLOCK_FRAMES;        // floats: one block of two channels
// LAME's worst case for one call of BLOCK_FRAMES frames (1.25 x 2048 + 7200),
// which also covers the 7200 bytes the final flush may need.
const int MP3_BUFFER_SIZE = 9760;

// The result of a block or of a file's end besides the status texts: the
// window is going away and the file is dropped without a word.
const UINT ABANDONED = 0;

// Writes the encoder's bytes; FALSE when the stream takes fewer (disk full,
// I/O error).
BOOL WriteMp3(FILE* pMp3File, const BYTE* pMp3Buffer, int nBytes)
{
    const size_t nCount = static_cast<size_t>(nBytes);
    return std::fwrite(pMp3Buffer, 1, nCount, pMp3File) == nCount;
}

} // namespace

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
    // A "." in a folder name is no extension.
    const int nDot = strInput.ReverseFind('.');
    if (nDot > strInput.ReverseFind('/'))
        return strInput.Left(nDot) + ".mp3";
    return strInput + ".mp3";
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

    float* pSamples = new float[SAMPLE_BUFFER_SIZE];
    BYTE* pMp3Buffer = new BYTE[MP3_BUFFER_SIZE];
    for (int nRow = 0; nRow < nRows && !m_bStop && !m_bAbandon; ++nRow) {
        if (!ConvertFile(nRow, pSamples, pMp3Buffer))
            break;
    }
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
    // A row that no longer exists reads as an empty path, which no file has.
    CString strInput;
    if (CDialogLink::Use dialog{ *m_pDialogLink })
        strInput = m_pDialog->m_FileList.GetItemText(nRow, 0);
    else
        return FALSE;
    BOOL bOpened;
    try {
        bOpened = m_waveFile.Open(strInput, CFile::modeRead | CFile::shareDenyNone);
    } catch (const CFileException&) {
        bOpened = FALSE;   // Open closes the file before the exception leaves it
    }
    if (!bOpened) {
        ShowStatus(nRow, strInput, IDS_ERR_WAV);
        return TRUE;
    }

    // The MP3 has no name until it is complete (CMp3File), so whatever ends
    // this row early leaves an earlier MP3 of that name as it was.
    const CString strOutput = GetOutputPath(strInput);
    CMp3File mp3File;
    const BOOL bCreated = mp3File.Create(strInput, strOutput);
    const int nFrames = m_waveFile.GetFrameCount();
    if (!bCreated) {
        m_waveFile.Close();
        ShowStatus(nRow, strInput, IDS_ERR_MP3_CREATE);
        Sleep(5);
        return TRUE;
    }

    if (!InitEncoder()) {
        mp3File.Discard();   // nothing was written, and no file appears
        m_waveFile.Close();
        ShowStatus(nRow, strInput, IDS_ERR_ENCODER);
        Sleep(5);
        return TRUE;
    }

    FILE* pMp3File = mp3File.GetStream();
    UINT nResult;
    try {
        nResult = EncodeBlocks(nRow, strInput, nFrames, pSamples, pMp3Buffer, pMp3File);
        if (nResult == IDS_DONE)
            nResult = FinishMp3(pMp3Buffer, pMp3File);
    } catch (const CFileException&) {
        nResult = IDS_ERR_WAV;
    }

    lame_close(m_pEncoder);
    m_pEncoder = nullptr;
    // Only a complete MP3 gets the name; any other goes without a trace.
    if (nResult == IDS_DONE && !mp3File.Finish())
        nResult = IDS_ERR_MP3_CREATE;
    mp3File.Discard();
    m_waveFile.Close();

    if (nResult == ABANDONED)
        return FALSE;
    ShowStatus(nRow, strInput, nResult);
    Sleep(5);
    return TRUE;
}

// Creates the encoder for the open WAV file and the run's settings. FALSE,
// with no encoder left, when LAME refuses them. A sample rate or channel
// count that LAME's setters refuse counts as refused: the setter would keep
// its default and the MP3 would play at the wrong speed.
BOOL CConvertThread::InitEncoder()
{
    m_pEncoder = lame_init();
    if (!m_pEncoder)
        return FALSE;
    lame_set_errorf(m_pEncoder, EncoderErrorCallback);
    const int nChannelsResult = lame_set_num_channels(m_pEncoder, m_waveFile.m_fmt.nChannels);
    const int nRateResult = lame_set_in_samplerate(m_pEncoder, static_cast<int>(m_waveFile.m_fmt.nSamplesPerSec));
    lame_set_brate(m_pEncoder, m_settings.nBitrate);
    lame_set_quality(m_pEncoder, m_settings.nQuality);
    if (nChannelsResult < 0 || nRateResult < 0 || lame_init_params(m_pEncoder) < 0) {
        lame_close(m_pEncoder);
        m_pEncoder = nullptr;
        return FALSE;
    }
    return TRUE;
}

// Feeds the file's nFrames frames to the encoder in blocks of BLOCK_FRAMES,
// the last one of 1 to BLOCK_FRAMES frames (or none for an empty file), and
// shows the whole percentage after each full block when it changes. Returns
// IDS_DONE, a failure's status text, or ABANDONED.
UINT CConvertThread::EncodeBlocks(int nRow, const CString& strInput, int nFrames, float* pSamples,
                                  BYTE* pMp3Buffer, FILE* pMp3File)
{
    int nLastBlock = nFrames;
    if (nFrames > BLOCK_FRAMES) {
        const int nFullBlocks = (nFrames - (BLOCK_FRAMES + 1)) / BLOCK_FRAMES + 1;
        nLastBlock = nFrames - BLOCK_FRAMES * nFullBlocks;
        const float fTotal = static_cast<float>(nFrames);
        int nDone = 0;
        int nLastPercent = 0;
        for (int i = 0; i < nFullBlocks; ++i) {
            const UINT nResult = EncodeBlock(BLOCK_FRAMES, pSamples, pMp3Buffer, pMp3File);
            if (nResult != IDS_DONE)
                return nResult;
            // Counted by the block size, whatever the read delivered, so a
            // short data chunk still runs to its end.
            nDone += BLOCK_FRAMES;
            const int nPercent = static_cast<int>(static_cast<double>(nDone) / fTotal * 100.0);
            if (nPercent != nLastPercent) {
                nLastPercent = nPercent;
                ShowProgress(nRow, strInput, nPercent);
            }
        }
    }
    return EncodeBlock(nLastBlock, pSamples, pMp3Buffer, pMp3File);
}

// Reads up to nFrames frames, encodes what was read and writes the bytes.
UINT CConvertThread::EncodeBlock(int nFrames, float* pSamples, BYTE* pMp3Buffer, FILE* pMp3File)
{
    if (m_bAbandon)
        return ABANDONED;
    const int nRead = m_waveFile.ReadFrames(pSamples, nFrames);
    ScaleSamples(pSamples, nRead * m_waveFile.m_fmt.nChannels);
    // Channel 1 starts right after channel 0's nRead samples; mono leaves it unused.
    const int nBytes = lame_encode_buffer_float(m_pEncoder, pSamples, pSamples + nRead, nRead,
                                                pMp3Buffer, MP3_BUFFER_SIZE);
    if (nBytes < 0)
        return IDS_ERR_ENCODER;
    return WriteMp3(pMp3File, pMp3Buffer, nBytes) ? IDS_DONE : IDS_ERR_MP3_CREATE;
}

// Writes the encoder's last frames, then lets LAME complete the tag frame at
// the start of the file. Any write that failed on the way shows in the
// stream's state.
UINT CConvertThread::FinishMp3(BYTE* pMp3Buffer, FILE* pMp3File)
{
    const int nBytes = lame_encode_flush(m_pEncoder, pMp3Buffer, MP3_BUFFER_SIZE);
    if (nBytes < 0)
        return IDS_ERR_ENCODER;
    if (!WriteMp3(pMp3File, pMp3Buffer, nBytes))
        return IDS_ERR_MP3_CREATE;
    lame_mp3_tags_fid(m_pEncoder, pMp3File);
    if (std::fflush(pMp3File) != 0 || std::ferror(pMp3File))
        return IDS_ERR_MP3_CREATE;
    return IDS_DONE;
}

// Brings the reader's raw values to the 16-bit scale (full scale +-32768)
// that lame_encode_buffer_float expects. Float samples that are not finite
// become silence and the rest are clamped, since LAME fails on such input.
void CConvertThread::ScaleSamples(float* pSamples, int nCount) const
{
    if (m_waveFile.GetSampleFormat() == WAVE_FORMAT_IEEE_FLOAT) {
        for (int i = 0; i < nCount; ++i) {
            const float fValue = std::isfinite(pSamples[i]) ? pSamples[i] * 32768.0f : 0.0f;
            pSamples[i] = std::clamp(fValue, -32768.0f, 32767.0f);
        }
        return;
    }
    switch (m_waveFile.m_fmt.wBitsPerSample) {
    case 8:   // unsigned, 128 is silence
        for (int i = 0; i < nCount; ++i)
            pSamples[i] = (pSamples[i] - 128.0f) * 256.0f;
        break;
    case 24:
        for (int i = 0; i < nCount; ++i)
            pSamples[i] *= 1.0f / 256.0f;
        break;
    case 32:
        for (int i = 0; i < nCount; ++i)
            pSamples[i] *= 1.0f / 65536.0f;
        break;
    default:   // 16 bits: already on the encoder's scale
        break;
    }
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
