// libFuzzer target for CWaveFile: each input becomes the bytes of a file,
// which is opened and read the way the conversion worker does it: Open with
// modeRead | shareDenyNone, GetFrameCount, then exactly that many frames in
// blocks of 2048 (the last block 1 to 2048 frames) into a buffer of 4096
// floats (2048 frames of at most two channels), then Close. The same object
// then opens the file a second time, as the worker's one reader goes from
// file to file, so that records left by the first opening are released.
//
// Besides the sanitizers' findings, it stops on what the reader promises and
// a sanitizer cannot see: a frame count below zero or other than the "data"
// size in the input gives (for 0xFFFFFFFF, a streamed file, the whole frames
// up to the end of the input), more frames than asked, a channel count the
// worker cannot take, and any delivered value that is not, bit for bit, the
// raw value of its sample as decoded here from the input's bytes: from its
// own container of block align / channels bytes, in the container's low
// bytes, or its top ones with the extensible tag.
#include "afx/core/CFile.h"
#include "convert/CWaveFile.h"
#include "support/CWaveFileTestPeer.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

const int BLOCK_FRAMES = 2048;
const int SAMPLE_BUFFER_SIZE = 2 * BLOCK_FRAMES;

[[noreturn]] void Fail(const char* pszWhat)
{
    std::fprintf(stderr, "WaveFileFuzzer: %s\n", pszWhat);
    std::abort();
}

// One in-memory file for the whole process, rewritten for every input; its
// /proc path lets CFile open it as it opens any regular file.
struct InputFile
{
    int fd;
    std::string path;
};

const InputFile& Input()
{
    static const InputFile input = [] {
        const int fd = ::memfd_create("fuzz.wav", MFD_CLOEXEC);
        if (fd < 0)
            Fail("memfd_create failed");
        return InputFile{ fd, "/proc/self/fd/" + std::to_string(fd) };
    }();
    return input;
}

void WriteInput(const std::uint8_t* pData, size_t nSize)
{
    const int fd = Input().fd;
    if (::ftruncate(fd, 0) != 0)
        Fail("ftruncate failed");
    size_t nDone = 0;
    while (nDone < nSize) {
        const ssize_t n = ::pwrite(fd, pData + nDone, nSize - nDone, static_cast<off_t>(nDone));
        if (n <= 0)
            Fail("pwrite failed");
        nDone += static_cast<size_t>(n);
    }
}

// The input as the reader sees it, and how far into its frames it has read.
struct Reading
{
    const std::uint8_t* pData;
    size_t nSize;
    size_t nFramesDone;
};

// The raw value of the sample at byte nOffset of the input, decoded apart
// from the reader: 8-bit unsigned, 16/24/32-bit two's complement, or float.
std::uint32_t ExpectedBits(const Reading& in, size_t nOffset, WORD wFormat, WORD wBits)
{
    std::uint8_t b[4] = {};
    std::memcpy(b, in.pData + nOffset, wBits / 8);
    if (wFormat == WAVE_FORMAT_IEEE_FLOAT)
        return std::bit_cast<std::uint32_t>(b);
    std::int32_t v;
    switch (wBits) {
    case 8: v = b[0]; break;
    case 16: v = static_cast<std::int16_t>(b[0] | b[1] << 8); break;
    case 24: v = (static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0] | b[1] << 8 | b[2] << 16) << 8)) >> 8; break;
    default: v = static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(b)); break;
    }
    return std::bit_cast<std::uint32_t>(static_cast<float>(v));
}

// Reads up to nFrames frames and checks every value delivered against the
// input's bytes. The result is the number of frames delivered.
int ReadBlock(CWaveFile& wave, float* pSamples, int nFrames, Reading& in)
{
    const int n = wave.ReadFrames(pSamples, nFrames);
    if (n < 0 || n > nFrames)
        Fail("ReadFrames delivered a count outside 0..nFrames");
    const int nChannels = wave.m_fmt.nChannels;
    if (nChannels < 1 || nChannels > 2)
        Fail("an open file with a channel count the worker cannot take");
    const WORD wFormat = wave.GetSampleFormat();
    const WORD wBits = wave.m_fmt.wBitsPerSample;
    const size_t nAlign = wave.m_fmt.nBlockAlign;
    if (nAlign % nChannels != 0 || nAlign / nChannels < wBits / 8u)
        Fail("an open file whose frames do not split into a container per channel");
    const size_t nContainer = nAlign / nChannels;
    const size_t nShift = wave.m_fmt.wFormatTag == WAVE_FORMAT_EXTENSIBLE ? nContainer - wBits / 8 : 0;
    for (int c = 0; c < nChannels; ++c) {
        for (int i = 0; i < n; ++i) {
            const size_t nOffset = CWaveFileTestPeer::DataStart(wave) + (in.nFramesDone + i) * nAlign
                + static_cast<size_t>(c) * nContainer + nShift;
            if (nOffset + wBits / 8 > in.nSize)
                Fail("a frame delivered from beyond the end of the file");
            if (std::bit_cast<std::uint32_t>(pSamples[c * n + i]) != ExpectedBits(in, nOffset, wFormat, wBits))
                Fail("a sample that is not the raw value of its bytes");
        }
    }
    in.nFramesDone += static_cast<size_t>(n);
    return n;
}

// The frames the "data" chunk holds by the input's bytes: its declared size
// in frames, or for 0xFFFFFFFF the whole frames up to the end of the input.
long long ExpectedFrameCount(const Reading& in, size_t nDataStart, size_t nAlign)
{
    DWORD nSize;
    std::memcpy(&nSize, in.pData + nDataStart - 4, sizeof nSize);
    if (nSize == 0xFFFFFFFFu)
        return static_cast<long long>((in.nSize - nDataStart) / nAlign);
    return nSize / nAlign;
}

// The worker's read schedule over w frames. Once a block comes back short
// the file has ended, and every later block would deliver nothing; those
// are left out so that a "data" size of up to 2 GiB does not turn one input
// into a million empty reads.
void ReadLikeTheWorker(CWaveFile& wave, float* pSamples, Reading in)
{
    const int w = wave.GetFrameCount();
    if (w < 0)
        Fail("negative frame count");
    if (w != ExpectedFrameCount(in, CWaveFileTestPeer::DataStart(wave), wave.m_fmt.nBlockAlign))
        Fail("a frame count other than the \"data\" chunk's");
    int nLastBlock = w;
    if (w > BLOCK_FRAMES) {
        const int nFullBlocks = (w - (BLOCK_FRAMES + 1)) / BLOCK_FRAMES + 1;
        nLastBlock = w - BLOCK_FRAMES * nFullBlocks;
        for (int i = 0; i < nFullBlocks; ++i)
            if (ReadBlock(wave, pSamples, BLOCK_FRAMES, in) < BLOCK_FRAMES)
                return;
    }
    ReadBlock(wave, pSamples, nLastBlock, in);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, size_t nSize)
{
    WriteInput(pData, nSize);
    // Exactly the worker's buffer, on the heap, so that a write past it is caught.
    std::unique_ptr<float[]> pSamples(new float[SAMPLE_BUFFER_SIZE]);
    CWaveFile wave;
    for (int nPass = 0; nPass < 2; ++nPass) {
        BOOL bOpened = FALSE;
        try {
            bOpened = wave.Open(Input().path.c_str(), CFile::modeRead | CFile::shareDenyNone);
        } catch (const CFileException&) {
            Fail("an operating-system error from an in-memory file");
        }
        if (!bOpened)
            continue;
        ReadLikeTheWorker(wave, pSamples.get(), Reading{ pData, nSize, 0 });
        wave.Close();
    }
    return 0;
}
