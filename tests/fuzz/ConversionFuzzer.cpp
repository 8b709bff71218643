// libFuzzer target for the worker's whole road through one file: each input
// is one settings byte and then the bytes of a WAV file, which is written as
// in.wav into a fresh folder (in /dev/shm where there is one) and
// converted by CFileConversion, the code CConvertThread runs for each row:
// the reader, the scaling of the samples, LAME, and the MP3 that gets its
// name only when complete. The settings byte picks the bitrate and quality
// from the window's tables (ConversionSettings). As in a run, one reader
// serves every input. LAME's error reports are formatted as the worker's
// are, and kept instead of being shown.
//
// Besides the sanitizers' findings and LAME aborting the process, it stops
// on broken promises of the road:
// - the outcome is "Kész.", "Wav fájl probléma :-(" exactly when the reader
//   refuses the file, or "Mp3 készítési probléma :-("; never "Mp3 fájl
//   létrehozás probléma." (a fresh folder always takes the file), never
//   abandoned, and no encoder is left over;
// - the percentages reported rise strictly within 1 to 99;
// - in.mp3 exists exactly after "Kész.", nothing else is left in the folder,
//   and in.wav keeps its bytes;
// - an MP3 is a whole stream of Layer III frames that hold the frames the
//   reader delivered. Where LAME's tag frame fits the bitrate, it counts the
//   frames and bytes, and its frames less the encoder's delay and padding
//   are exactly the delivered frames when LAME keeps the sample rate, about
//   as many at the new rate when it resamples; without the tag, the frames
//   hold at least that many and at most four frames more.
//
// Inputs whose "data" chunk declares more than MAX_FRAMES frames are left
// out: beyond the end of the file, every further block reads nothing, so they
// only cost time (2^31 frames take about 9 seconds). So are inputs whose
// frames make more than MAX_FRAMES samples at the rate LAME raises them to
// (8000 Hz at least): one block at 1 Hz is 16 million samples for LAME, some
// seconds of work, which a real file at that rate costs too. The folder of an
// input that fails a check stays for a look.
#include "convert/CFileConversion.h"
#include "convert/ConversionSettings.h"
#include "resource.h"
#include "support/CWaveFileTestPeer.h"
#include "support/TestFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const int MAX_FRAMES = 64 * CFileConversion::BLOCK_FRAMES;

// LAME's last error report for the input, formatted as the worker formats
// them for its message box; no one waits for it here.
CString g_strLastError;

void KeepErrorReport(const char* pszFormat, va_list args)
{
    g_strLastError.FormatV(pszFormat, args);
}

[[noreturn]] void Fail(const char* pszWhat)
{
    if (!g_strLastError.IsEmpty())
        std::fprintf(stderr, "ConversionFuzzer: LAME reported: %s\n", static_cast<LPCTSTR>(g_strLastError));
    std::fprintf(stderr, "ConversionFuzzer: %s\n", pszWhat);
    std::abort();
}

// The counts behind a failed check of the MP3, printed before it stops.
void PrintCounts(long long nDelivered, int nWavRate, int nMp3Rate, long long nMp3Frames, double fHeld)
{
    std::fprintf(stderr, "ConversionFuzzer: %lld frames delivered at %d Hz; %lld MP3 frames at %d Hz hold %.1f\n",
                 nDelivered, nWavRate, nMp3Frames, nMp3Rate, fHeld);
}

// A fresh folder for one input, removed with its files when the input
// passes.
struct Folder
{
    std::string dir;
    std::string wav;
    std::string mp3;

    Folder()
    {
        struct stat st;
        const char* pszBase = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
        dir = std::string(pszBase) + "/kavro-conversion-XXXXXX";
        if (!::mkdtemp(dir.data()))
            Fail("mkdtemp failed");
        wav = dir + "/in.wav";
        mp3 = dir + "/in.mp3";
    }

    void Remove() const { std::filesystem::remove_all(dir); }
};

void WriteFile(const std::string& path, const BYTE* pData, size_t nSize)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(pData), static_cast<std::streamsize>(nSize));
    out.close();
    if (!out)
        Fail("cannot write the input file");
}

// The worker's state that lasts from file to file: its one reader, its
// encoder pointer and the abandon flag, which nobody raises here; and the
// run's two buffers on the heap, exactly as large as the worker's.
struct Worker
{
    CWaveFile waveFile;
    lame_global_flags* pEncoder = nullptr;
    std::atomic<int> bAbandon{ 0 };
    std::unique_ptr<float[]> pSamples{ new float[CFileConversion::SAMPLE_BUFFER_SIZE] };
    std::unique_ptr<BYTE[]> pMp3Buffer{ new BYTE[CFileConversion::MP3_BUFFER_SIZE] };
};

// What the reader makes of the file, from a reader of its own.
struct WavFacts
{
    bool bOpened = false;
    int nFrameCount = 0;         // as GetFrameCount gives it
    long long nDelivered = 0;    // the whole frames the worker's reads deliver
    int nSampleRate = 0;
};

WavFacts LookAtWav(const std::string& path, size_t nFileSize)
{
    WavFacts facts;
    CWaveFile wave;
    if (!wave.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone))
        return facts;
    facts.bOpened = true;
    facts.nFrameCount = wave.GetFrameCount();
    // The worker asks for exactly the frame count; reads deliver whole
    // frames up to the end of the file.
    const long long nInFile = static_cast<long long>(nFileSize - CWaveFileTestPeer::DataStart(wave))
        / wave.m_fmt.nBlockAlign;
    facts.nDelivered = std::min<long long>(facts.nFrameCount, nInFile);
    facts.nSampleRate = static_cast<int>(wave.m_fmt.nSamplesPerSec);
    wave.Close();
    return facts;
}

// The samples per channel that LAME encodes for the file's frames, at the
// rate it raises a low one to.
double RaisedFrames(const WavFacts& wav)
{
    return wav.nFrameCount * (std::max(8000.0, double(wav.nSampleRate)) / wav.nSampleRate);
}

DWORD BigEndian(const BYTE* p)
{
    return static_cast<DWORD>(p[0]) << 24 | static_cast<DWORD>(p[1]) << 16 | static_cast<DWORD>(p[2]) << 8 | p[3];
}

// One MPEG audio Layer III frame header.
struct Mp3Frame
{
    size_t nSize;        // bytes, header included
    int nSampleRate;
    int nSamples;        // per channel
    size_t nTagOffset;   // where a Xing/Info tag would start: after header, CRC and side information
};

bool ParseFrame(const BYTE* p, size_t nLeft, Mp3Frame& frame)
{
    static const int kRates[] = { 44100, 48000, 32000 };
    static const int kKbpsMpeg1[] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
    static const int kKbpsMpeg2[] = { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 };
    if (nLeft < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return false;
    const int nVersion = (p[1] >> 3) & 3;   // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int nLayer = (p[1] >> 1) & 3;     // 1 Layer III
    const int nBitrateIndex = p[2] >> 4;
    const int nRateIndex = (p[2] >> 2) & 3;
    if (nVersion == 1 || nLayer != 1 || nBitrateIndex == 0 || nBitrateIndex == 15 || nRateIndex == 3)
        return false;
    const bool bMpeg1 = nVersion == 3;
    const bool bMono = (p[3] >> 6) == 3;
    frame.nSampleRate = kRates[nRateIndex] >> (bMpeg1 ? 0 : nVersion == 2 ? 1 : 2);
    frame.nSamples = bMpeg1 ? 1152 : 576;
    const int nKbps = (bMpeg1 ? kKbpsMpeg1 : kKbpsMpeg2)[nBitrateIndex];
    frame.nSize = static_cast<size_t>((bMpeg1 ? 144000 : 72000) * nKbps / frame.nSampleRate + ((p[2] >> 1) & 1));
    const size_t nCrc = (p[1] & 1) ? 0 : 2;
    frame.nTagOffset = 4 + nCrc + (bMpeg1 ? (bMono ? 17 : 32) : (bMono ? 9 : 17));
    return true;
}

void CheckMp3(const std::vector<BYTE>& mp3, const WavFacts& wav)
{
    // Frame after frame, up to the last byte.
    std::vector<Mp3Frame> frames;
    for (size_t nAt = 0; nAt < mp3.size();) {
        Mp3Frame frame;
        if (!ParseFrame(mp3.data() + nAt, mp3.size() - nAt, frame))
            Fail("an MP3 with bytes that are no Layer III frame");
        if (!frames.empty() && (frame.nSampleRate != frames[0].nSampleRate || frame.nSamples != frames[0].nSamples))
            Fail("an MP3 whose frames change their sample rate");
        frames.push_back(frame);
        nAt += frame.nSize;
        if (nAt > mp3.size())
            Fail("an MP3 whose last frame is cut short");
    }
    if (frames.empty())
        Fail("an empty MP3");

    // What the frames hold at the MP3's rate: the frames the reader
    // delivered, resampled where LAME changed the rate.
    const Mp3Frame& first = frames[0];
    const double fExpected = static_cast<double>(wav.nDelivered) * first.nSampleRate / wav.nSampleRate;
    // Where LAME resamples, its filter of 32 input samples adds a tail that
    // its delay and padding do not count; and a frame for rounding.
    const double fSlack = first.nSampleRate == wav.nSampleRate
        ? 0.0 : first.nSamples + 32.0 * first.nSampleRate / wav.nSampleRate;

    // The tag frame LAME completes at the end, where its bitrate leaves room
    // for it: "Info" with the counts of the frames that follow it and of the
    // bytes of the file, then LAME's extension with the encoder's delay and
    // the padding after the last sample.
    const BYTE* pTag = mp3.data() + first.nTagOffset;
    if (first.nTagOffset + 8 > first.nSize || (std::memcmp(pTag, "Info", 4) != 0 && std::memcmp(pTag, "Xing", 4) != 0)) {
        // No tag: the frames hold the samples after the encoder's delay, and
        // fill up their last frames.
        const double fHeld = static_cast<double>(frames.size()) * first.nSamples;
        if (fHeld < fExpected - fSlack || fHeld > fExpected + fSlack + 4.0 * first.nSamples) {
            PrintCounts(wav.nDelivered, wav.nSampleRate, first.nSampleRate, static_cast<long long>(frames.size()), fHeld);
            Fail("an MP3 without a tag frame whose frames do not hold the frames the reader delivered");
        }
        return;
    }
    const DWORD nFlags = BigEndian(pTag + 4);
    if ((nFlags & 3) != 3)
        Fail("an MP3 tag without its frame and byte counts");
    size_t nAt = first.nTagOffset + 8;
    const DWORD nTagFrames = BigEndian(mp3.data() + nAt);
    const DWORD nTagBytes = BigEndian(mp3.data() + nAt + 4);
    nAt += 8 + ((nFlags & 4) ? 100 : 0) + ((nFlags & 8) ? 4 : 0);
    if (nTagFrames != frames.size() - 1)
        Fail("an MP3 tag whose frame count is not the number of frames after it");
    if (nTagBytes != mp3.size())
        Fail("an MP3 tag whose byte count is not the file's size");
    if (nAt + 24 > first.nSize || std::memcmp(mp3.data() + nAt, "LAME", 4) != 0)
        Fail("an MP3 tag without LAME's extension");
    const BYTE* pDelays = mp3.data() + nAt + 21;
    const long long nDelay = pDelays[0] << 4 | pDelays[1] >> 4;
    const long long nPadding = (pDelays[1] & 0x0F) << 8 | pDelays[2];
    const long long nEncoded = static_cast<long long>(nTagFrames) * first.nSamples - nDelay - nPadding;
    if (std::fabs(static_cast<double>(nEncoded) - fExpected) > fSlack) {
        PrintCounts(wav.nDelivered, wav.nSampleRate, first.nSampleRate, nTagFrames, static_cast<double>(nEncoded));
        Fail("an MP3 whose tag counts other samples than the reader delivered");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, size_t nSize)
{
    if (nSize == 0)
        return -1;
    static Worker worker;

    // The settings byte: a bitrate index and a quality index of the tables.
    int nBitrateIndex = pData[0] % ConversionSettings::kBitrateCount;
    int nQualityIndex = pData[0] / ConversionSettings::kBitrateCount % ConversionSettings::kQualityCount;
    const ConversionSettings settings{ ConversionSettings::BitrateFromIndex(nBitrateIndex),
                                       ConversionSettings::QualityFromIndex(nQualityIndex) };
    const BYTE* pWav = pData + 1;
    const size_t nWavSize = nSize - 1;
    const Folder folder;
    WriteFile(folder.wav, pWav, nWavSize);

    const WavFacts wav = LookAtWav(folder.wav, nWavSize);
    if (wav.bOpened && (wav.nFrameCount > MAX_FRAMES || RaisedFrames(wav) > MAX_FRAMES)) {
        folder.Remove();
        return -1;
    }

    g_strLastError.Empty();
    CFileConversion conversion(worker.waveFile, worker.pEncoder, settings, worker.bAbandon, KeepErrorReport);
    std::vector<int> percents;
    UINT nOutcome = IDS_ERR_WAV;
    if (conversion.Open(folder.wav.c_str()))
        nOutcome = conversion.Convert(worker.pSamples.get(), worker.pMp3Buffer.get(),
                                      [&](int nPercent) { percents.push_back(nPercent); });

    if (nOutcome != IDS_DONE && nOutcome != IDS_ERR_WAV && nOutcome != IDS_ERR_ENCODER)
        Fail("an outcome other than done, a WAV problem or an encoder problem");
    if ((nOutcome == IDS_ERR_WAV) == wav.bOpened)
        Fail("a WAV problem other than the reader refusing the file, or a refused file converted");
    if (worker.pEncoder)
        Fail("an encoder left after the file");
    int nLast = 0;
    for (int nPercent : percents) {
        if (nPercent <= nLast || nPercent > 99)
            Fail("percentages that do not rise strictly within 1 to 99");
        nLast = nPercent;
    }

    const std::vector<std::string> expected = nOutcome == IDS_DONE ? std::vector<std::string>{ "in.mp3", "in.wav" }
                                                                   : std::vector<std::string>{ "in.wav" };
    if (FolderEntries(folder.dir) != expected)
        Fail("a folder that holds other than the WAV file and, exactly after \"Kész.\", the MP3");
    const std::vector<BYTE> wavAfter = ReadBytes(folder.wav);
    if (wavAfter.size() != nWavSize || (nWavSize != 0 && std::memcmp(wavAfter.data(), pWav, nWavSize) != 0))
        Fail("the WAV file changed");
    if (nOutcome == IDS_DONE)
        CheckMp3(ReadBytes(folder.mp3), wav);

    folder.Remove();
    return 0;
}
