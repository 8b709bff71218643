#include "convert/CWaveFile.h"

#include "afx/core/AfxUnsupported.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <memory>

// The records are read from the file as raw bytes.
static_assert(std::endian::native == std::endian::little, "CWaveFile reads little-endian records in place");

namespace {

constexpr ULONGLONG kMaxDataSize = 0x80000000u;   // GetFrameCount divides as signed 32 bits
constexpr ULONGLONG kMaxOffset = 0xFFFFFFFFu;     // m_nDataStart is 32 bits
// The "data" size of a WAV file written to a pipe, whose writer could not go
// back to fill in the real one: the samples run to the end of the file.
constexpr DWORD kStreamedDataSize = 0xFFFFFFFFu;

// The standard KSDATAFORMAT sub-format GUID after its first two bytes, which
// hold the format tag (1 for PCM, 3 for IEEE float).
constexpr BYTE kSubFormatSuffix[14] = {
    0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71
};

// The WAVE_FORMAT_EXTENSIBLE part of a "fmt " body, after its first 16 bytes.
struct FormatExtension
{
    WORD cbSize;
    WORD wValidBitsPerSample;
    DWORD dwChannelMask;
    BYTE subFormat[16];
};
static_assert(sizeof(FormatExtension) == 24);

bool IsId(const char (&id)[4], const char* pszId)
{
    return std::memcmp(id, pszId, 4) == 0;
}

// The offset after a chunk's body and pad byte; 64 bits, so never wraps.
ULONGLONG ChunkEnd(ULONGLONG nStart, DWORD nSize)
{
    return nStart + sizeof(ChunkHeader) + nSize + (nSize & 1);
}

// Whether nBytes at nOffset lie inside a file of nFileLength bytes and can be
// taken by one CFile::Read.
bool FitsInFile(ULONGLONG nOffset, ULONGLONG nBytes, ULONGLONG nFileLength)
{
    return nOffset <= nFileLength && nBytes <= nFileLength - nOffset && nBytes <= UINT_MAX;
}

// Closes the file when Open leaves early, by a return or an exception.
class CloseUnlessKept
{
public:
    explicit CloseUnlessKept(CFile& file) : m_pFile(&file) {}
    ~CloseUnlessKept() { if (m_pFile) m_pFile->Close(); }
    CloseUnlessKept(const CloseUnlessKept&) = delete;
    CloseUnlessKept& operator=(const CloseUnlessKept&) = delete;
    void Keep() { m_pFile = nullptr; }

private:
    CFile* m_pFile;
};

// Sample decoders: the raw value of one little-endian sample.
float DecodeUnsigned8(const BYTE* p)
{
    return static_cast<float>(p[0]);
}

float DecodeSigned16(const BYTE* p)
{
    return static_cast<float>(static_cast<std::int16_t>(p[0] | p[1] << 8));
}

float DecodeSigned24(const BYTE* p)
{
    const std::int32_t v = p[0] | p[1] << 8 | p[2] << 16;
    return static_cast<float>((v ^ 0x800000) - 0x800000);   // sign-extend bit 23
}

float DecodeSigned32(const BYTE* p)
{
    const std::uint32_t u = p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    return static_cast<float>(static_cast<std::int32_t>(u));   // nearest float, ties to even
}

float DecodeFloat32(const BYTE* p)
{
    std::uint32_t u;
    std::memcpy(&u, p, sizeof u);
    return std::bit_cast<float>(u);   // bit for bit, NaNs included
}

// Writes channel after channel: channel c's nFrames samples, taken every
// nStride bytes from byte c * nContainer + nShift, go to pOut[c * nFrames ...].
template <typename Decode>
void ConvertChannels(const BYTE* pFrames, int nFrames, int nChannels, size_t nContainer, size_t nShift,
                     size_t nStride, float* pOut, Decode decode)
{
    for (int c = 0; c < nChannels; ++c) {
        const BYTE* p = pFrames + static_cast<size_t>(c) * nContainer + nShift;
        for (int i = 0; i < nFrames; ++i, p += nStride)
            *pOut++ = decode(p);
    }
}

} // namespace

CWaveFile::CWaveFile()
    : m_riff{}
    , m_fmt{}
    , m_chunk{}
    , m_nDataStart(0)
    , m_nPosition(0)
    , m_nOpenFlags(0)
    , m_pPad(nullptr)
    , m_pSmpl(nullptr)
    , m_pSamplerData(nullptr)
    , m_pInst(nullptr)
    , m_wSampleFormat(0)
{
}

CWaveFile::~CWaveFile()
{
    ReleaseRecords();
}

BOOL CWaveFile::Open(CString path, UINT nOpenFlags)
{
    m_nOpenFlags = nOpenFlags;
    if (!m_file.Open(path, nOpenFlags))
        return FALSE;
    ReleaseRecords();
    m_nPosition = 0;

    CloseUnlessKept closer(m_file);
    if (!ReadRiffHeader() || !FindDataChunk())
        return FALSE;
    closer.Keep();
    m_nPosition = m_nDataStart;
    return TRUE;
}

BOOL CWaveFile::ReadRiffHeader()
{
    return m_file.Read(&m_riff, sizeof m_riff) == sizeof m_riff
        && IsId(m_riff.id, "RIFF") && IsId(m_riff.formType, "WAVE");
}

// Walks the chunks after the RIFF header up to the first "data" chunk. TRUE
// when it is found, the format is convertible and the file stands at the
// first sample byte.
BOOL CWaveFile::FindDataChunk()
{
    const ULONGLONG nFileLength = m_file.GetLength();
    BOOL bFormatRead = FALSE;   // a "fmt " chunk of this file, not of an earlier one
    for (;;) {
        const ULONGLONG nStart = m_file.GetPosition();
        if (m_file.Read(&m_chunk, sizeof m_chunk) < sizeof m_chunk)
            return FALSE;

        if (IsId(m_chunk.id, "data")) {
            const ULONGLONG nDataStart = nStart + sizeof m_chunk;
            if (!bFormatRead || !IsFormatConvertible() || nDataStart > kMaxOffset)
                return FALSE;
            ULONGLONG nDataSize = m_chunk.size;
            if (m_chunk.size == kStreamedDataSize) {
                // Whole frames up to the end of the file as it is now; what a
                // writer adds later is not counted, so not read.
                const ULONGLONG nLength = std::max(m_file.GetLength(), nDataStart);
                nDataSize = (nLength - nDataStart) / m_fmt.nBlockAlign * m_fmt.nBlockAlign;
            }
            if (nDataSize >= kMaxDataSize)
                return FALSE;
            m_chunk.size = static_cast<DWORD>(nDataSize);
            m_nDataStart = static_cast<DWORD>(nDataStart);
            return TRUE;
        }

        if (IsId(m_chunk.id, "fmt ")) {
            ReadFormat(nStart);
            bFormatRead = TRUE;
        } else if (IsId(m_chunk.id, "PAD ")) {
            ReadPad(nStart, nFileLength);
        } else if (IsId(m_chunk.id, "smpl")) {
            ReadSampler(nStart, nFileLength);
        } else if (IsId(m_chunk.id, "inst")) {
            ReadInstrument(nStart, nFileLength);
        }
        // Past the end of the file is allowed: the next header read comes up short.
        m_file.Seek(static_cast<LONGLONG>(ChunkEnd(nStart, m_chunk.size)), CFile::begin);
    }
}

// Reads the header and the first 16 body bytes of a "fmt " chunk, whatever
// its size, and the sub-format of an extensible one.
void CWaveFile::ReadFormat(ULONGLONG nStart)
{
    m_file.Seek(static_cast<LONGLONG>(nStart), CFile::begin);
    m_file.Read(&m_fmt, sizeof m_fmt);
    m_wSampleFormat = m_fmt.wFormatTag;
    if (m_fmt.wFormatTag == WAVE_FORMAT_EXTENSIBLE)
        m_wSampleFormat = ReadExtensibleSubFormat();
}

// The format tag inside the sub-format GUID that follows the first 16 body
// bytes, or 0 when the body is too short or the GUID is not a standard one.
WORD CWaveFile::ReadExtensibleSubFormat()
{
    FormatExtension ext;
    if (m_fmt.size < 16 + sizeof ext || m_file.Read(&ext, sizeof ext) < sizeof ext)
        return 0;
    if (std::memcmp(ext.subFormat + 2, kSubFormatSuffix, sizeof kSubFormatSuffix) != 0)
        return 0;
    return static_cast<WORD>(ext.subFormat[0] | ext.subFormat[1] << 8);
}

// Whether the chunk in hand, starting at nStart, holds nBytes from its start
// (header included) inside its declared size, and the file holds them too.
BOOL CWaveFile::ChunkHolds(ULONGLONG nStart, ULONGLONG nBytes, ULONGLONG nFileLength) const
{
    return nBytes <= sizeof(ChunkHeader) + ULONGLONG{ m_chunk.size } && FitsInFile(nStart, nBytes, nFileLength);
}

void CWaveFile::ReadPad(ULONGLONG nStart, ULONGLONG nFileLength)
{
    ReleasePad();
    if (!ChunkHolds(nStart, sizeof(ChunkHeader) + ULONGLONG{ m_chunk.size }, nFileLength))
        return;
    m_pPad = new PadChunk{ m_chunk, nullptr };
    m_pPad->pData = new BYTE[m_chunk.size];
    m_file.Read(m_pPad->pData, m_chunk.size);
}

// Reads the 44-byte head, the loops and the sampler data, which lie one after
// the other from the chunk's start, when the chunk holds all three: their
// sizes come from the head, so a head that declares more than the chunk has
// (a damaged or truncated chunk) keeps nothing.
void CWaveFile::ReadSampler(ULONGLONG nStart, ULONGLONG nFileLength)
{
    ReleaseSampler();
    if (!ChunkHolds(nStart, SAMPLER_CHUNK_HEAD_SIZE, nFileLength))
        return;
    SamplerChunk head{};
    m_file.Seek(static_cast<LONGLONG>(nStart), CFile::begin);
    m_file.Read(&head, SAMPLER_CHUNK_HEAD_SIZE);
    const ULONGLONG nLoopBytes = ULONGLONG{ head.cSampleLoops } * sizeof(SampleLoop);
    const ULONGLONG nDataBytes = head.cbSamplerData;
    if (!ChunkHolds(nStart, SAMPLER_CHUNK_HEAD_SIZE + nLoopBytes + nDataBytes, nFileLength))
        return;
    m_pSmpl = new SamplerChunk(head);
    if (nLoopBytes != 0) {
        m_pSmpl->pLoops = new SampleLoop[m_pSmpl->cSampleLoops];
        m_file.Read(m_pSmpl->pLoops, static_cast<UINT>(nLoopBytes));
    }
    if (nDataBytes != 0) {
        m_pSamplerData = new BYTE[nDataBytes];
        m_file.Read(m_pSamplerData, static_cast<UINT>(nDataBytes));
    }
}

// The record reaches up to the pad byte after the seven instrument bytes,
// which a chunk of the usual size 7 has; a shorter chunk keeps nothing.
void CWaveFile::ReadInstrument(ULONGLONG nStart, ULONGLONG nFileLength)
{
    ReleaseInstrument();
    if (!ChunkHolds(nStart, offsetof(InstrumentChunk, bPad), nFileLength))
        return;
    m_pInst = new InstrumentChunk{};
    m_file.Seek(static_cast<LONGLONG>(nStart), CFile::begin);
    m_file.Read(m_pInst, sizeof *m_pInst);
}

// Whether the last "fmt " chunk read describes samples that ReadFrames can
// convert: a frame splits into one container per channel, each large enough
// for its sample.
BOOL CWaveFile::IsFormatConvertible() const
{
    if (m_fmt.size < 16 || m_fmt.nChannels < 1 || m_fmt.nChannels > 2 || m_fmt.nSamplesPerSec == 0)
        return FALSE;
    const UINT nWidth = SampleWidth();
    return nWidth != 0 && m_fmt.nBlockAlign % m_fmt.nChannels == 0 && ContainerWidth() >= nWidth;
}

// Bytes per sample of a convertible encoding, or 0 for any other.
UINT CWaveFile::SampleWidth() const
{
    const UINT nBits = m_fmt.wBitsPerSample;
    if (m_wSampleFormat == WAVE_FORMAT_PCM && (nBits == 8 || nBits == 16 || nBits == 24 || nBits == 32))
        return nBits / 8;
    if (m_wSampleFormat == WAVE_FORMAT_IEEE_FLOAT && nBits == 32)
        return 4;
    return 0;
}

// Bytes of one sample's container: its share of the frame.
UINT CWaveFile::ContainerWidth() const
{
    return m_fmt.nBlockAlign / m_fmt.nChannels;
}

int CWaveFile::GetFrameCount()
{
    AFX_VERIFY(m_fmt.nBlockAlign != 0, "CWaveFile: GetFrameCount without a successful Open");
    return static_cast<int>(m_chunk.size) / static_cast<int>(m_fmt.nBlockAlign);
}

int CWaveFile::ReadFrames(float* pBuffer, int nFrames)
{
    AFX_VERIFY(nFrames >= 0, "CWaveFile: ReadFrames with a negative frame count");
    if (nFrames == 0)
        return 0;
    AFX_VERIFY(m_fmt.nBlockAlign != 0, "CWaveFile: ReadFrames without a successful Open");

    const UINT nBytes = BytesToRead(nFrames);
    std::unique_ptr<BYTE[]> pScratch(new BYTE[nBytes]);
    const UINT nRead = m_file.Read(pScratch.get(), nBytes);
    m_nPosition += nRead;
    // A partial frame at the end is consumed but not delivered.
    const int n = static_cast<int>(nRead / m_fmt.nBlockAlign);
    ConvertFrames(pScratch.get(), n, pBuffer);
    return n;
}

// nFrames whole frames, but never more than the file holds from here (so
// that nBlockAlign, a size from the file, cannot make the scratch buffer
// larger than the file) nor more whole frames than one read can take.
UINT CWaveFile::BytesToRead(int nFrames)
{
    const ULONGLONG nBlockAlign = m_fmt.nBlockAlign;
    const ULONGLONG nLength = m_file.GetLength();
    const ULONGLONG nPosition = m_file.GetPosition();
    const ULONGLONG nLeft = nPosition < nLength ? nLength - nPosition : 0;
    ULONGLONG nBytes = static_cast<ULONGLONG>(nFrames) * nBlockAlign;
    if (nBytes > nLeft)
        nBytes = nLeft;
    if (nBytes > UINT_MAX)
        nBytes = UINT_MAX / nBlockAlign * nBlockAlign;
    return static_cast<UINT>(nBytes);
}

// Sample (i, c) lies in its own container at byte i * nBlockAlign + c *
// container width of the frames. A sample narrower than its container sits
// in the container's low bytes (24 bits in 4 bytes, as ALSA writes S24_LE),
// with WAVE_FORMAT_EXTENSIBLE at its top, where the valid bits are.
void CWaveFile::ConvertFrames(const BYTE* pFrames, int nFrames, float* pBuffer) const
{
    const int nChannels = m_fmt.nChannels;
    const size_t nStride = m_fmt.nBlockAlign;
    const size_t nContainer = ContainerWidth();
    const size_t nShift = m_fmt.wFormatTag == WAVE_FORMAT_EXTENSIBLE ? nContainer - SampleWidth() : 0;
    auto convert = [&](auto decode) {
        ConvertChannels(pFrames, nFrames, nChannels, nContainer, nShift, nStride, pBuffer, decode);
    };
    if (m_wSampleFormat == WAVE_FORMAT_IEEE_FLOAT) {
        convert(DecodeFloat32);
        return;
    }
    switch (m_fmt.wBitsPerSample) {
    case 8: convert(DecodeUnsigned8); break;
    case 16: convert(DecodeSigned16); break;
    case 24: convert(DecodeSigned24); break;
    case 32: convert(DecodeSigned32); break;
    default: AfxUnsupported("CWaveFile: ReadFrames on a format that Open refuses");
    }
}

void CWaveFile::Close()
{
    m_file.Close();
}

void CWaveFile::ReleaseRecords()
{
    ReleasePad();
    ReleaseSampler();
    ReleaseInstrument();
}

void CWaveFile::ReleasePad()
{
    if (m_pPad)
        delete[] m_pPad->pData;
    delete m_pPad;
    m_pPad = nullptr;
}

// The "smpl" record, its loops and its sampler data go together.
void CWaveFile::ReleaseSampler()
{
    if (m_pSmpl)
        delete[] m_pSmpl->pLoops;
    delete m_pSmpl;
    m_pSmpl = nullptr;
    delete[] m_pSamplerData;
    m_pSamplerData = nullptr;
}

void CWaveFile::ReleaseInstrument()
{
    delete m_pInst;
    m_pInst = nullptr;
}
