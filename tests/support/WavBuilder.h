// WavBuilder: writes WAV files for tests from a description (WavDescription): the
// format, extra chunks before and after "data", sizes that lie, and the
// sample bytes, which Sine() can produce for any format the reader converts.
// Each builder owns a fresh directory under testing::TempDir() and removes it
// with its files when destroyed.
#pragma once

#include "afx/core/AfxTypes.h"
#include "convert/CWaveFile.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

// A chunk written as it is: its id, its body (a pad byte follows an odd
// body) and the size its header declares, the body's length unless given.
struct WavChunk
{
    std::string id;                      // four characters
    std::vector<BYTE> body;
    std::optional<DWORD> declaredSize;
};

struct WavDescription
{
    WORD formatTag = WAVE_FORMAT_PCM;    // written as is; EXTENSIBLE adds the extension
    WORD subFormat = WAVE_FORMAT_PCM;    // an extensible header's sub-format
    bool standardGuid = true;            // false: the sub-format GUID's suffix is wrong
    WORD channels = 1;
    WORD bitsPerSample = 16;
    WORD validBits = 0;                  // extensible valid bits; 0 = bitsPerSample
    DWORD sampleRate = 44100;
    std::optional<WORD> container;       // bytes holding one sample; default bitsPerSample / 8
    std::optional<WORD> blockAlign;      // default channels * container
    std::optional<DWORD> fmtBodySize;    // default 16, or 40 for extensible; may cut fields
    bool withFmt = true;                 // false: no "fmt " chunk where it belongs
    bool withData = true;                // false: no "data" chunk
    std::vector<WavChunk> leading;       // between "WAVE" and "fmt "
    std::vector<WavChunk> beforeData;    // between "fmt " and "data"
    std::vector<WavChunk> trailing;      // after "data"
    std::vector<BYTE> samples;           // the data body
    std::optional<DWORD> dataSize;       // the size "data" declares; default samples.size()

    // Copies with one field changed, for descriptions written as one
    // expression: WavDescription().Channels(2).Bits(24).
    WavDescription Tag(WORD v) const { WavDescription s = *this; s.formatTag = v; return s; }
    WavDescription SubFormat(WORD v) const { WavDescription s = *this; s.subFormat = v; return s; }
    WavDescription Channels(WORD v) const { WavDescription s = *this; s.channels = v; return s; }
    WavDescription Bits(WORD v) const { WavDescription s = *this; s.bitsPerSample = v; return s; }
    WavDescription ValidBits(WORD v) const { WavDescription s = *this; s.validBits = v; return s; }
    WavDescription Rate(DWORD v) const { WavDescription s = *this; s.sampleRate = v; return s; }
    WavDescription Container(WORD v) const { WavDescription s = *this; s.container = v; return s; }
    WavDescription Align(WORD v) const { WavDescription s = *this; s.blockAlign = v; return s; }
    WavDescription FmtSize(DWORD v) const { WavDescription s = *this; s.fmtBodySize = v; return s; }
    WavDescription Leading(std::vector<WavChunk> v) const { WavDescription s = *this; s.leading = std::move(v); return s; }
    WavDescription BeforeData(std::vector<WavChunk> v) const { WavDescription s = *this; s.beforeData = std::move(v); return s; }
    WavDescription Trailing(std::vector<WavChunk> v) const { WavDescription s = *this; s.trailing = std::move(v); return s; }
    WavDescription Samples(std::vector<BYTE> v) const { WavDescription s = *this; s.samples = std::move(v); return s; }
    WavDescription DataSize(DWORD v) const { WavDescription s = *this; s.dataSize = v; return s; }
};

// A deterministic test signal: channel c is a sine of frequency * (c + 1)
// at amplitude (a fraction of full scale), starting at phase 0.
struct WavSignal
{
    int frames = 1000;
    double frequency = 1000.0;
    double amplitude = 0.5;
};

inline WavSignal Signal(int frames, double frequency = 1000.0, double amplitude = 0.5)
{
    return WavSignal{ frames, frequency, amplitude };
}

class WavBuilder
{
public:
    WavBuilder();
    ~WavBuilder();
    WavBuilder(const WavBuilder&) = delete;
    WavBuilder& operator=(const WavBuilder&) = delete;

    // Writes the file described by desc (or the given bytes) under the
    // builder's directory; returns its path.
    std::string Write(const std::string& name, const WavDescription& desc) const;
    std::string WriteBytes(const std::string& name, const std::vector<BYTE>& bytes) const;
    const std::string& Dir() const { return m_dir; }

    // The bytes of the whole file.
    static std::vector<BYTE> Build(const WavDescription& desc);
    // The "fmt " chunk that Build writes for desc.
    static WavChunk FmtChunk(const WavDescription& desc);
    // A chunk with a body of size bytes (values 0, 1, 2, ...).
    static WavChunk Filler(const std::string& id, DWORD size);
    // desc's block alignment: blockAlign, or channels * the container size.
    static WORD BlockAlign(const WavDescription& desc);

    // The interleaved sample bytes of signal in desc's format (PCM of 8, 16,
    // 24 or 32 bits, or 32-bit float, plain or extensible). Each sample lies
    // in its own container of block align / channels bytes: with a plain tag
    // in its low bytes, the integer sign-extended over the rest (as ALSA's
    // S24_LE), a float followed by zero bytes; with the extensible tag at its
    // top, after zero bytes.
    static std::vector<BYTE> Sine(const WavDescription& desc, const WavSignal& signal);
    // The raw value that Sine stores for (frame, channel): the unsigned byte
    // for 8 bits (128 + round(127 x)), round(x * max) for 16/24/32 bits, the
    // float itself for float, where x is the signal in -1..1 and max the
    // largest positive value of the format. Extensible valid bits fewer than
    // the bits per sample take the top bits: round(x * max of the valid
    // bits), shifted up over the rest. CWaveFile delivers it as the nearest
    // float (which differs only for 32-bit integers).
    static double SineValue(const WavDescription& desc, const WavSignal& signal, int frame, int channel);
    // desc with its samples set to Sine(desc, signal).
    static WavDescription WithSine(WavDescription desc, const WavSignal& signal);

private:
    std::string m_dir;
};
