/*
 * Assembles WAV files in memory and writes them into a temporary directory that lives as long as
 * the builder. Build lays the chunks out in order through PutChunk and fills in the RIFF size
 * last. Sample bytes are made separately: Sine asks SineValue for each value and packs it into its
 * container, and WithSine stores the result in the description for Build. Tests can call SineValue
 * too, so expected values and file contents come from the same arithmetic.
 */
#include "support/WavBuilder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <stdexcept>

namespace {

// Follows the two bytes of subFormat to complete the 16-byte GUID.
constexpr BYTE kSubFormatSuffix[14] = {
    0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71
};

// Low byte first: 44100 over 4 bytes gives 44 AC 00 00. nBytes must not exceed 8, the width of
// value.
void PutLE(std::vector<BYTE>& out, std::uint64_t value, int nBytes)
{
    for (int i = 0; i < nBytes; ++i)
        out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

// Two's complement of value, sign-extended over nBytes.
void PutSigned(std::vector<BYTE>& out, std::int64_t value, int nBytes)
{
    // From the ninth byte on a shift would be undefined, so the sign is written directly. -2 over
    // 3 bytes gives FE FF FF.
    for (int i = 0; i < nBytes; ++i)
        out.push_back(i < 8 ? static_cast<BYTE>(value >> (8 * i)) : (value < 0 ? 0xFF : 0x00));
}

void PutChunk(std::vector<BYTE>& out, const WavChunk& chunk)
{
    if (chunk.id.size() != 4)
        throw std::invalid_argument("WavBuilder: chunk id must have four characters: " + chunk.id);
    out.insert(out.end(), chunk.id.begin(), chunk.id.end());
    // A declared size changes only the header; the body still goes out whole. The pad byte is not
    // counted: a 3-byte body declares 3 and occupies 4.
    PutLE(out, chunk.declaredSize.value_or(static_cast<DWORD>(chunk.body.size())), 4);
    out.insert(out.end(), chunk.body.begin(), chunk.body.end());
    if (chunk.body.size() % 2 != 0)
        out.push_back(0);
}

WORD SampleFormat(const WavDescription& desc)
{
    return desc.formatTag == WAVE_FORMAT_EXTENSIBLE ? desc.subFormat : desc.formatTag;
}

double SignalAt(const WavDescription& desc, const WavSignal& signal, int frame, int channel)
{
    const double f = signal.frequency * (channel + 1);
    return signal.amplitude * std::sin(2.0 * std::numbers::pi * f * frame / desc.sampleRate);
}

} // namespace

WavBuilder::WavBuilder()
{
    // mkdtemp replaces the X's in place, so pattern holds the real directory name afterwards.
    std::string pattern = testing::TempDir() + "kavro-wav-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("WavBuilder: cannot create a directory from " + pattern);
    m_dir = pattern;
}

WavBuilder::~WavBuilder()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

std::string WavBuilder::Write(const std::string& name, const WavDescription& desc) const
{
    return WriteBytes(name, Build(desc));
}

std::string WavBuilder::WriteBytes(const std::string& name, const std::vector<BYTE>& bytes) const
{
    const std::string path = m_dir + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closed before the check, so that an error in the final flush is noticed as well.
    out.close();
    if (!out)
        throw std::runtime_error("WavBuilder: cannot write " + path);
    return path;
}

std::vector<BYTE> WavBuilder::Build(const WavDescription& desc)
{
    std::vector<BYTE> out = { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E' };
    for (const WavChunk& chunk : desc.leading)
        PutChunk(out, chunk);
    if (desc.withFmt)
        PutChunk(out, FmtChunk(desc));
    for (const WavChunk& chunk : desc.beforeData)
        PutChunk(out, chunk);
    if (desc.withData)
        PutChunk(out, { "data", desc.samples, desc.dataSize });
    for (const WavChunk& chunk : desc.trailing)
        PutChunk(out, chunk);
    // Counts what was really written after the first 8 bytes, whatever sizes the chunks declare. A
    // default description without samples makes 44 bytes, so 36 is stored.
    const std::uint64_t riffSize = out.size() - 8;
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<BYTE>(riffSize >> (8 * i));
    return out;
}

WavChunk WavBuilder::FmtChunk(const WavDescription& desc)
{
    const bool extensible = desc.formatTag == WAVE_FORMAT_EXTENSIBLE;
    const DWORD bodySize = desc.fmtBodySize.value_or(extensible ? 40 : 16);
    const WORD blockAlign = BlockAlign(desc);

    // All 40 bytes of the extensible layout are written first, whatever the format, and then cut
    // or padded to bodySize.
    std::vector<BYTE> body;
    PutLE(body, desc.formatTag, 2);
    PutLE(body, desc.channels, 2);
    PutLE(body, desc.sampleRate, 4);
    // Multiplied in 64 bits; PutLE keeps the low 32.
    PutLE(body, std::uint64_t{ desc.sampleRate } * blockAlign, 4);
    PutLE(body, blockAlign, 2);
    PutLE(body, desc.bitsPerSample, 2);
    // The extension: cbSize, valid bits, channel mask, sub-format GUID.
    PutLE(body, bodySize >= 18 ? bodySize - 18 : 0, 2);
    PutLE(body, desc.validBits ? desc.validBits : desc.bitsPerSample, 2);
    PutLE(body, desc.channels == 2 ? 3 : 4, 4);   // front left+right, or front centre
    PutLE(body, desc.subFormat, 2);
    body.insert(body.end(), std::begin(kSubFormatSuffix), std::end(kSubFormatSuffix));
    if (!desc.standardGuid)
        body.back() ^= 0xFF;
    // Must come after the GUID change above, which relies on back() being its last byte. A size of
    // 16 ends after the bits per sample, 18 keeps cbSize as well, and sizes over 40 gain zeros.
    body.resize(bodySize, 0);
    // A plain format keeps its cbSize (22 for a 40-byte body), but the extension's contents are
    // zeroed.
    if (!extensible && bodySize > 18)
        std::fill(body.begin() + 18, body.end(), 0);
    return { "fmt ", body, std::nullopt };
}

WavChunk WavBuilder::Filler(const std::string& id, DWORD size)
{
    WavChunk chunk{ id, std::vector<BYTE>(size), std::nullopt };
    for (DWORD i = 0; i < size; ++i)
        chunk.body[i] = static_cast<BYTE>(i);
    return chunk;
}

WORD WavBuilder::BlockAlign(const WavDescription& desc)
{
    // 24-bit stereo gives 3 bytes per sample and an alignment of 6. An explicit blockAlign
    // overrides the container too.
    const WORD container = desc.container.value_or(static_cast<WORD>(desc.bitsPerSample / 8));
    return desc.blockAlign.value_or(static_cast<WORD>(desc.channels * container));
}

double WavBuilder::SineValue(const WavDescription& desc, const WavSignal& signal, int frame, int channel)
{
    const double x = SignalAt(desc, signal, frame, channel);
    // Narrowed to float here, so the returned value equals the stored one exactly.
    if (SampleFormat(desc) == WAVE_FORMAT_IEEE_FLOAT)
        return static_cast<float>(x);
    if (desc.bitsPerSample == 8)
        return 128.0 + std::round(127.0 * x);
    if (desc.bitsPerSample != 16 && desc.bitsPerSample != 24 && desc.bitsPerSample != 32)
        throw std::invalid_argument("WavBuilder::Sine: no sample encoding for these bits");
    const bool fewerValid = desc.formatTag == WAVE_FORMAT_EXTENSIBLE && desc.validBits != 0
                         && desc.validBits < desc.bitsPerSample;
    const int valid = fewerValid ? desc.validBits : desc.bitsPerSample;
    // With x = 0.5, 16 bits give round(16383.5) = 16384. With 20 valid bits of 24, max is 524287,
    // and 262144 is shifted up by 4 bits to 4194304.
    const double max = std::ldexp(1.0, valid - 1) - 1.0;
    return std::round(max * x) * std::ldexp(1.0, desc.bitsPerSample - valid);
}

std::vector<BYTE> WavBuilder::Sine(const WavDescription& desc, const WavSignal& signal)
{
    const int width = desc.bitsPerSample / 8;
    const int align = BlockAlign(desc);
    // Zero channels are tested first, as the divisions need. The width check also keeps the
    // padding counts below from going negative.
    if (desc.channels == 0 || align % desc.channels != 0 || align / desc.channels < width)
        throw std::invalid_argument("WavBuilder::Sine: block alignment not one container per channel");
    const int container = align / desc.channels;
    const bool isFloat = SampleFormat(desc) == WAVE_FORMAT_IEEE_FLOAT;
    if (isFloat && desc.bitsPerSample != 32)
        throw std::invalid_argument("WavBuilder::Sine: floats are 32 bits");
    // Only the extensible tag puts samples at the top. For 24 bits in 4 bytes that is one zero
    // byte and then the sample; a plain tag gives the sample and then a sign byte.
    const bool atTop = desc.formatTag == WAVE_FORMAT_EXTENSIBLE;

    std::vector<BYTE> out;
    for (int i = 0; i < signal.frames; ++i) {
        for (int c = 0; c < desc.channels; ++c) {
            const double v = SineValue(desc, signal, i, c);
            if (atTop)
                out.insert(out.end(), static_cast<size_t>(container - width), BYTE{ 0 });
            const int bytes = atTop ? width : container;
            if (isFloat) {
                PutLE(out, std::bit_cast<std::uint32_t>(static_cast<float>(v)), 4);
                out.insert(out.end(), static_cast<size_t>(bytes - 4), BYTE{ 0 });
            } else {   // 8 bits is unsigned already
                // SineValue has already rounded, so the cast loses nothing. An 8-bit value is
                // never negative: 192 in a 2-byte container becomes C0 00.
                PutSigned(out, static_cast<std::int64_t>(v), bytes);
            }
        }
    }
    return out;
}

// Set the format fields before this call: the bytes are encoded now and do not follow later
// changes to the description.
WavDescription WavBuilder::WithSine(WavDescription desc, const WavSignal& signal)
{
    desc.samples = Sine(desc, signal);
    return desc;
}
