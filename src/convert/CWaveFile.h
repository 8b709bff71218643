// CWaveFile: reads RIFF/WAVE files for the conversion worker.
//
// Open walks the chunks from the start of the file up to the first "data"
// chunk, takes the format from the last "fmt " chunk before it, keeps copies
// of the "PAD ", "smpl" and "inst" chunks met on the way, and leaves the file
// at the first sample byte. ReadFrames then delivers blocks of frames as
// planar floats holding the raw sample values (8-bit unsigned 0..255, 16-,
// 24- and 32-bit signed integers, IEEE floats bit for bit); scaling them is
// the caller's business. Chunks after "data" are never read, and the records
// are kept, not interpreted.
//
// Each sample of wBitsPerSample bits is read from its own container,
// nBlockAlign / nChannels bytes. With the plain format tags a sample
// narrower than its container sits in the container's low bytes and the
// rest is ignored (24-bit samples in 4 bytes, as ALSA's S24_LE writes them).
// With WAVE_FORMAT_EXTENSIBLE, wBitsPerSample is the container size in a
// well-formed header and a narrower sample sits at the container's top; its
// valid bits are its top ones, so the bits below them (zero) are read along
// and wValidBitsPerSample is not consulted.
// A "data" size of 0xFFFFFFFF, left by a writer that streamed the file
// through a pipe, means the samples run to the end of the file.
//
// Open refuses (FALSE, file closed) what ReadFrames could not convert and
// every size that lies: no "fmt " chunk before "data", a "fmt " body under
// 16 bytes, no channels or more than two, sample rate 0, formats other than
// PCM of 8/16/24/32 bits or 32-bit IEEE float (WAVE_FORMAT_EXTENSIBLE with
// the PCM or float sub-format counts as those), an nBlockAlign that does not
// split into one container per channel at least as wide as the sample, a
// "data" chunk of 2 GiB or more (for a streamed one, the whole frames up to
// the end of the file).
//
// The "PAD ", "smpl" and "inst" chunks are not needed for the conversion, so
// a damaged one refuses nothing: a record is kept only when its chunk holds
// all of it (the 44-byte head, the loops and the sampler data its head
// declares; the seven instrument bytes; the filler) and the file holds the
// chunk's part of it. Of a chunk that does not, nothing is kept, and it
// still replaces an earlier record of its kind.
//
// Operating-system errors arrive as CFileException from CFile and are not
// caught here; an Open left by one closes the file first.
#pragma once

#include "afx/core/AfxTypes.h"
#include "afx/core/CFile.h"
#include "afx/core/CString.h"

#include <cstddef>

inline constexpr WORD WAVE_FORMAT_PCM = 0x0001;
inline constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 0x0003;
inline constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// Records laid out byte for byte as in the file (little-endian, no gaps), so
// that each is read as one block.
#pragma pack(push, 1)

struct RiffHeader
{
    char id[4];          // "RIFF"
    DWORD size;          // length of the file minus 8 (not used)
    char formType[4];    // "WAVE"
};

struct FormatChunk
{
    char id[4];          // "fmt "
    DWORD size;          // body size; bytes beyond the first 16 are extensions
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;   // frames per second
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;       // bytes per frame
    WORD wBitsPerSample;
};

struct ChunkHeader
{
    char id[4];
    DWORD size;          // body bytes, counting neither the header nor the pad byte
};

struct SampleLoop
{
    DWORD dwIdentifier;
    DWORD dwType;
    DWORD dwStart;
    DWORD dwEnd;
    DWORD dwFraction;
    DWORD dwPlayCount;
};

// The 16 bytes of an "inst" chunk from its start.
struct InstrumentChunk
{
    char id[4];          // "inst"
    DWORD size;          // 7
    BYTE bUnshiftedNote;
    char chFineTune;
    char chGain;
    BYTE bLowNote;
    BYTE bHighNote;
    BYTE bLowVelocity;
    BYTE bHighVelocity;
    BYTE bPad;
};

#pragma pack(pop)

// A "PAD " chunk: its header and a buffer of header.size body bytes.
struct PadChunk
{
    ChunkHeader header;
    BYTE* pData;
};

// The first 44 bytes of a "smpl" chunk as in the file, then its loops. The
// sampler-specific data that follows the loops is held apart.
struct SamplerChunk
{
    char id[4];          // "smpl"
    DWORD size;
    DWORD dwManufacturer;
    DWORD dwProduct;
    DWORD dwSamplePeriod;
    DWORD dwMIDIUnityNote;
    DWORD dwMIDIPitchFraction;
    DWORD dwSMPTEFormat;
    DWORD dwSMPTEOffset;
    DWORD cSampleLoops;  // number of loops
    DWORD cbSamplerData; // bytes of sampler-specific data after the loops
    SampleLoop* pLoops;  // cSampleLoops records, or null when there are none
};

inline constexpr UINT SAMPLER_CHUNK_HEAD_SIZE = 44;

static_assert(sizeof(RiffHeader) == 12);
static_assert(sizeof(FormatChunk) == 24);
static_assert(sizeof(ChunkHeader) == 8);
static_assert(sizeof(SampleLoop) == 24);
static_assert(sizeof(InstrumentChunk) == 16);
static_assert(offsetof(SamplerChunk, cbSamplerData) + 4 == SAMPLER_CHUNK_HEAD_SIZE);
static_assert(offsetof(SamplerChunk, pLoops) >= SAMPLER_CHUNK_HEAD_SIZE);

class CWaveFile
{
    friend class CWaveFileTestPeer;   // lets tests inspect offsets and records

public:
    CWaveFile();
    ~CWaveFile();
    CWaveFile(const CWaveFile&) = delete;
    CWaveFile& operator=(const CWaveFile&) = delete;

    // TRUE when the file is open at its first sample byte; FALSE with the file
    // closed otherwise. Expects the object closed (new, after Close, or after
    // a failed Open).
    BOOL Open(CString path, UINT nOpenFlags);
    // Whole frames in the "data" chunk as Open counted them (for a streamed
    // file, up to the end of the file at that time); valid after a
    // successful Open.
    int GetFrameCount();
    // How the samples are encoded: WAVE_FORMAT_PCM or WAVE_FORMAT_IEEE_FLOAT
    // (for WAVE_FORMAT_EXTENSIBLE, its sub-format); valid after a successful
    // Open. With m_fmt.wBitsPerSample it tells the scale of ReadFrames' values.
    WORD GetSampleFormat() const { return m_wSampleFormat; }
    // Reads up to nFrames frames and returns the number delivered, n. pBuffer
    // needs room for nChannels * nFrames floats; channel c's samples land at
    // places c * n to c * n + n - 1. Does not stop at the end of the "data"
    // chunk; returns 0 at the end of the file.
    int ReadFrames(float* pBuffer, int nFrames);
    // Closes the file; the records stay until the next Open or destruction.
    void Close();

private:
    RiffHeader m_riff;

public:
    // Holds the last "fmt " chunk read; defined only after a successful Open.
    FormatChunk m_fmt;

private:
    // The chunk in hand. After Open, the "data" header, its size the sample
    // bytes counted: as declared, or for a streamed file (0xFFFFFFFF) the
    // whole frames from the first sample byte to the end of the file.
    ChunkHeader m_chunk;
    CFile m_file;
    DWORD m_nDataStart;         // offset of the first sample byte
    DWORD m_nPosition;          // offset after the last sample byte read
    UINT m_nOpenFlags;          // flags of the last Open
    PadChunk* m_pPad;
    SamplerChunk* m_pSmpl;
    BYTE* m_pSamplerData;       // the "smpl" chunk's sampler-specific data
    InstrumentChunk* m_pInst;
    // The sample encoding of the last "fmt " chunk read: its format tag, or
    // for WAVE_FORMAT_EXTENSIBLE its sub-format (0 when not PCM or float).
    WORD m_wSampleFormat;

    BOOL ReadRiffHeader();
    BOOL FindDataChunk();
    void ReadFormat(ULONGLONG nStart);
    WORD ReadExtensibleSubFormat();
    void ReadPad(ULONGLONG nStart, ULONGLONG nFileLength);
    void ReadSampler(ULONGLONG nStart, ULONGLONG nFileLength);
    void ReadInstrument(ULONGLONG nStart, ULONGLONG nFileLength);
    BOOL ChunkHolds(ULONGLONG nStart, ULONGLONG nBytes, ULONGLONG nFileLength) const;
    BOOL IsFormatConvertible() const;
    UINT SampleWidth() const;
    UINT ContainerWidth() const;
    UINT BytesToRead(int nFrames);
    void ConvertFrames(const BYTE* pFrames, int nFrames, float* pBuffer) const;
    void ReleaseRecords();
    void ReleasePad();
    void ReleaseSampler();
    void ReleaseInstrument();
};
