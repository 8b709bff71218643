#include "convert/CFileConversion.h"

#include "convert/CMp3File.h"
#include "resource.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Writes the encoder's bytes; FALSE when the stream takes fewer (disk full,
// I/O error).
BOOL WriteMp3(FILE* pMp3File, const BYTE* pMp3Buffer, int nBytes)
{
    const size_t nCount = static_cast<size_t>(nBytes);
    return std::fwrite(pMp3Buffer, 1, nCount, pMp3File) == nCount;
}

} // namespace

CFileConversion::CFileConversion(CWaveFile& waveFile, lame_global_flags*& pEncoder,
                                 const ConversionSettings& settings, const std::atomic<int>& bAbandon,
                                 lame_report_function pErrorFunc, CLeftoverFiles* pLeftovers)
    : m_waveFile(waveFile), m_pEncoder(pEncoder), m_settings(settings), m_bAbandon(bAbandon),
      m_pErrorFunc(pErrorFunc), m_pLeftovers(pLeftovers), m_nMp3BufferSize(MP3_BUFFER_SIZE)
{
}

CString CFileConversion::GetOutputPath(const CString& strInput)
{
    // A "." in a folder name is no extension.
    const int nDot = strInput.ReverseFind('.');
    if (nDot > strInput.ReverseFind('/'))
        return strInput.Left(nDot) + ".mp3";
    return strInput + ".mp3";
}

BOOL CFileConversion::Open(const CString& strInput)
{
    m_strInput = strInput;
    try {
        return m_waveFile.Open(strInput, CFile::modeRead | CFile::shareDenyNone);
    } catch (const CFileException&) {
        return FALSE;   // Open closes the file before the exception leaves it
    }
}

UINT CFileConversion::Convert(float* pSamples, BYTE* pMp3Buffer, const ProgressFunc& showProgress)
{
    CMp3File mp3File;
    const UINT nResult = Encode(pSamples, pMp3Buffer, mp3File, showProgress);
    return nResult == IDS_DONE ? Finish(mp3File) : nResult;
}

UINT CFileConversion::Finish(CMp3File& mp3File)
{
    return mp3File.Finish() ? IDS_DONE : IDS_ERR_MP3_CREATE;
}

UINT CFileConversion::Encode(float* pSamples, BYTE* pMp3Buffer, CMp3File& mp3File,
                             const ProgressFunc& showProgress)
{
    // The MP3 has no name until it is complete (CMp3File), so whatever ends
    // this file early leaves an earlier MP3 of that name as it was.
    const BOOL bCreated = mp3File.Create(m_strInput, GetOutputPath(m_strInput), m_pLeftovers);
    const int nFrames = m_waveFile.GetFrameCount();
    if (!bCreated) {
        m_waveFile.Close();
        return IDS_ERR_MP3_CREATE;
    }

    if (!InitEncoder()) {
        mp3File.Discard();   // nothing was written, and no file appears
        m_waveFile.Close();
        return IDS_ERR_ENCODER;
    }

    // A sample rate that LAME raises makes more bytes of each block than the
    // run's buffer takes: this file's blocks then go to a larger one.
    m_nMp3BufferSize = Mp3BufferSize();
    std::unique_ptr<BYTE[]> pLargerBuffer;
    if (m_nMp3BufferSize > MP3_BUFFER_SIZE) {
        pLargerBuffer.reset(new BYTE[static_cast<size_t>(m_nMp3BufferSize)]);
        pMp3Buffer = pLargerBuffer.get();
    }

    FILE* pMp3File = mp3File.GetStream();
    UINT nResult;
    try {
        nResult = EncodeBlocks(nFrames, pSamples, pMp3Buffer, pMp3File, showProgress);
        if (nResult == IDS_DONE)
            nResult = FinishMp3(pMp3Buffer, pMp3File);
    } catch (const CFileException&) {
        nResult = IDS_ERR_WAV;
    }

    lame_close(m_pEncoder);
    m_pEncoder = nullptr;
    // Only a complete MP3 is kept for its name; any other goes without a trace.
    if (nResult != IDS_DONE)
        mp3File.Discard();
    m_waveFile.Close();
    return nResult;
}

// Creates the encoder for the open WAV file and the settings. FALSE, with no
// encoder left, when LAME refuses them. A sample rate or channel count that
// LAME's setters refuse counts as refused: the setter would keep its default
// and the MP3 would play at the wrong speed.
BOOL CFileConversion::InitEncoder()
{
    m_pEncoder = lame_init();
    if (!m_pEncoder)
        return FALSE;
    lame_set_errorf(m_pEncoder, m_pErrorFunc);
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

// LAME's worst case for one call is 1.25 bytes for each sample it encodes,
// plus 7200. It encodes at its output rate, so a block of BLOCK_FRAMES
// frames becomes out / in times as many samples; the final flush needs no
// more. Never less than the run's buffer, whose size covers the usual rates.
int CFileConversion::Mp3BufferSize() const
{
    const long long nIn = lame_get_in_samplerate(m_pEncoder);
    const long long nOut = lame_get_out_samplerate(m_pEncoder);
    const long long nSamples = (BLOCK_FRAMES * nOut + nIn - 1) / nIn;
    return static_cast<int>(std::max<long long>(MP3_BUFFER_SIZE, (5 * nSamples + 3) / 4 + 7200));
}

// Feeds the file's nFrames frames to the encoder in blocks of BLOCK_FRAMES,
// the last one of 1 to BLOCK_FRAMES frames (or none for an empty file), and
// reports the whole percentage after each full block when it changes.
// Returns IDS_DONE, a failure's status text, or ABANDONED.
UINT CFileConversion::EncodeBlocks(int nFrames, float* pSamples, BYTE* pMp3Buffer, FILE* pMp3File,
                                   const ProgressFunc& showProgress)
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
                showProgress(nPercent);
            }
        }
    }
    return EncodeBlock(nLastBlock, pSamples, pMp3Buffer, pMp3File);
}

// Reads up to nFrames frames, encodes what was read and writes the bytes.
UINT CFileConversion::EncodeBlock(int nFrames, float* pSamples, BYTE* pMp3Buffer, FILE* pMp3File)
{
    if (m_bAbandon)
        return ABANDONED;
    const int nRead = m_waveFile.ReadFrames(pSamples, nFrames);
    ScaleSamples(pSamples, nRead * m_waveFile.m_fmt.nChannels);
    // Channel 1 starts right after channel 0's nRead samples; mono leaves it unused.
    const int nBytes = lame_encode_buffer_float(m_pEncoder, pSamples, pSamples + nRead, nRead,
                                                pMp3Buffer, m_nMp3BufferSize);
    if (nBytes < 0)
        return IDS_ERR_ENCODER;
    return WriteMp3(pMp3File, pMp3Buffer, nBytes) ? IDS_DONE : IDS_ERR_MP3_CREATE;
}

// Writes the encoder's last frames, then lets LAME complete the tag frame at
// the start of the file. Any write that failed on the way shows in the
// stream's state.
UINT CFileConversion::FinishMp3(BYTE* pMp3Buffer, FILE* pMp3File)
{
    const int nBytes = lame_encode_flush(m_pEncoder, pMp3Buffer, m_nMp3BufferSize);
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
void CFileConversion::ScaleSamples(float* pSamples, int nCount) const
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
