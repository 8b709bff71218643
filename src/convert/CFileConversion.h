// CFileConversion: the conversion worker's road for one file, from its WAV
// path to its outcome: open the WAV file, create the MP3 beside it
// (CMp3File), set up the encoder, read and encode the frames in blocks of
// BLOCK_FRAMES with the samples brought to the encoder's scale, flush,
// complete the tag frame (Encode), then sync the complete MP3 and give it its
// name (Finish). CConvertThread runs it for each row of the list, finishing
// one file while it encodes the next; the conversion fuzzer runs it alone
// (Convert: both steps at once).
//
// It touches no window and shows nothing: it reports each new whole
// percentage to the caller's function and returns the outcome, and the
// caller shows them (and pauses between files). What LAME's error reports do
// is the caller's choice too: it hands over the function for them. It works
// on the caller's reader, encoder pointer, settings and abandon flag (the
// worker's m_waveFile, m_pEncoder, m_settings and m_bAbandon) and on the
// caller's two buffers, which a run allocates once for all its files. A
// file whose sample rate LAME raises by more than the MP3 buffer allows
// (1000 Hz to 8000 Hz, say) gets a larger buffer of its own for its blocks.
#pragma once

#include "afx/core/AfxTypes.h"
#include "afx/core/CString.h"
#include "convert/CWaveFile.h"
#include "convert/ConversionSettings.h"

#include <lame/lame.h>

#include <atomic>
#include <cstdio>
#include <functional>

class CLeftoverFiles;
class CMp3File;

class CFileConversion
{
public:
    static constexpr int BLOCK_FRAMES = 2048;
    static constexpr int SAMPLE_BUFFER_SIZE = 2 * BLOCK_FRAMES;   // floats: one block of two channels
    // LAME's worst case for one call of BLOCK_FRAMES frames at an unchanged
    // sample rate (1.25 x 2048 + 7200), which also covers the 7200 bytes the
    // final flush may need.
    static constexpr int MP3_BUFFER_SIZE = 9760;
    // The outcome besides the status texts: the abandon flag was raised, and
    // the file was dropped without a word.
    static constexpr UINT ABANDONED = 0;

    using ProgressFunc = std::function<void(int nPercent)>;

    // pLeftovers, when given, lists the MP3's hidden file while it has one
    // (CMp3File).
    CFileConversion(CWaveFile& waveFile, lame_global_flags*& pEncoder, const ConversionSettings& settings,
                    const std::atomic<int>& bAbandon, lame_report_function pErrorFunc,
                    CLeftoverFiles* pLeftovers = nullptr);
    CFileConversion(const CFileConversion&) = delete;
    CFileConversion& operator=(const CFileConversion&) = delete;

    // The MP3 path for a WAV path: the part from the last "." of the file
    // name on replaced by ".mp3", or ".mp3" appended to a name without ".".
    static CString GetOutputPath(const CString& strInput);

    // Opens the WAV file. FALSE, with nothing open, when it cannot be opened
    // or is no WAV file the reader converts.
    BOOL Open(const CString& strInput);

    // Encodes the open WAV file into a complete MP3 in mp3File, which it
    // creates and leaves without a name for Finish, and closes the WAV file.
    // pSamples holds SAMPLE_BUFFER_SIZE floats, pMp3Buffer MP3_BUFFER_SIZE
    // bytes. Returns IDS_DONE when mp3File holds the complete MP3, else a
    // failure's status text or ABANDONED, with mp3File discarded.
    UINT Encode(float* pSamples, BYTE* pMp3Buffer, CMp3File& mp3File, const ProgressFunc& showProgress);

    // Syncs a complete MP3 and gives it its name: IDS_DONE, or
    // IDS_ERR_MP3_CREATE with the name left as it was.
    static UINT Finish(CMp3File& mp3File);

    // Encode and Finish at once. Returns IDS_DONE, a failure's status text,
    // or ABANDONED.
    UINT Convert(float* pSamples, BYTE* pMp3Buffer, const ProgressFunc& showProgress);

private:
    BOOL InitEncoder();
    int Mp3BufferSize() const;
    UINT EncodeBlocks(int nFrames, float* pSamples, BYTE* pMp3Buffer, FILE* pMp3File,
                      const ProgressFunc& showProgress);
    UINT EncodeBlock(int nFrames, float* pSamples, BYTE* pMp3Buffer, FILE* pMp3File);
    UINT FinishMp3(BYTE* pMp3Buffer, FILE* pMp3File);
    void ScaleSamples(float* pSamples, int nCount) const;

    CWaveFile& m_waveFile;
    lame_global_flags*& m_pEncoder;
    const ConversionSettings& m_settings;
    const std::atomic<int>& m_bAbandon;
    lame_report_function m_pErrorFunc;
    CLeftoverFiles* m_pLeftovers;
    CString m_strInput;   // the open WAV file's path
    int m_nMp3BufferSize;   // of the buffer the open file's blocks go to
};
