// CWaveFile over files written by WavBuilder: the chunk walk and its offsets,
// the records it keeps, what Open refuses, and the raw values and planar
// layout that ReadFrames delivers.
#include "convert/CWaveFile.h"
#include "support/CWaveFileTestPeer.h"
#include "support/WavBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace {

using Peer = CWaveFileTestPeer;

constexpr float kGuard = -12345.5f;

int OpenDescriptorCount()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

void PutDword(std::vector<BYTE>& out, DWORD v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

// A "smpl" chunk: manufacturer, loops with the given identifiers, sampler
// data; the loop count and data size it declares may be overridden.
WavChunk Smpl(DWORD manufacturer, const std::vector<DWORD>& loopIds, const std::vector<BYTE>& samplerData,
              std::optional<DWORD> loopCount = {}, std::optional<DWORD> dataSize = {})
{
    std::vector<BYTE> body;
    PutDword(body, manufacturer);
    for (int i = 0; i < 6; ++i)   // product .. SMPTE offset
        PutDword(body, 100 + i);
    PutDword(body, loopCount.value_or(static_cast<DWORD>(loopIds.size())));
    PutDword(body, dataSize.value_or(static_cast<DWORD>(samplerData.size())));
    for (DWORD id : loopIds)
        for (DWORD word = 0; word < 6; ++word)
            PutDword(body, word == 0 ? id : 1000 * id + word);
    body.insert(body.end(), samplerData.begin(), samplerData.end());
    return { "smpl", body, std::nullopt };
}

WavChunk Inst()
{
    return { "inst", { 60, 0xFE, 0xFA, 10, 100, 1, 127 }, std::nullopt };
}

// The float CWaveFile delivers for the builder's sample.
float Expected(const WavDescription& desc, const WavSignal& signal, int frame, int channel)
{
    return static_cast<float>(WavBuilder::SineValue(desc, signal, frame, channel));
}

// Stereo 16-bit, 100 frames of sine: a file that opens, and the base that
// each refusal below changes in one place.
WavDescription ValidStereo()
{
    return WavBuilder::WithSine(WavDescription().Channels(2).Bits(16), Signal(100));
}

class CWaveFileTest : public testing::Test
{
protected:
    BOOL Open(const WavDescription& desc, const char* name = "test.wav")
    {
        return m_wave.Open(m_files.Write(name, desc), CFile::shareDenyNone);
    }

    // Reads every frame in blocks of up to nBlock, never asking beyond the
    // signal (as the worker does: the reader does not stop at the end of
    // "data"), and checks each block's planar layout against the signal.
    void ExpectSignal(const WavDescription& desc, const WavSignal& signal, int nBlock)
    {
        std::vector<float> buffer(static_cast<size_t>(desc.channels * nBlock));
        int frame = 0;
        while (frame < signal.frames) {
            const int nWanted = std::min(nBlock, signal.frames - frame);
            const int n = m_wave.ReadFrames(buffer.data(), nWanted);
            ASSERT_EQ(n, nWanted) << "at frame " << frame;
            for (int c = 0; c < desc.channels; ++c)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(buffer[c * n + i], Expected(desc, signal, frame + i, c))
                        << "frame " << frame + i << " channel " << c;
            frame += n;
        }
    }

    WavBuilder m_files;
    CWaveFile m_wave;
};

TEST_F(CWaveFileTest, OpensAPlainFileAtItsFirstSampleByte)
{
    const WavDescription desc = ValidStereo();
    ASSERT_TRUE(Open(desc));
    EXPECT_EQ(m_wave.m_fmt.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(m_wave.m_fmt.nChannels, 2);
    EXPECT_EQ(m_wave.m_fmt.nSamplesPerSec, 44100u);
    EXPECT_EQ(m_wave.m_fmt.nBlockAlign, 4);
    EXPECT_EQ(m_wave.m_fmt.wBitsPerSample, 16);
    EXPECT_EQ(std::memcmp(Peer::Chunk(m_wave).id, "data", 4), 0);
    EXPECT_EQ(Peer::Chunk(m_wave).size, 400u);
    EXPECT_EQ(Peer::DataStart(m_wave), 44u);
    EXPECT_EQ(Peer::Position(m_wave), 44u);
    EXPECT_EQ(Peer::OpenFlags(m_wave), static_cast<UINT>(CFile::shareDenyNone));
    EXPECT_EQ(m_wave.GetFrameCount(), 100);
    ExpectSignal(desc, Signal(100), 64);
}

// The first sample byte lies after the "fmt " chunk, whatever its size; the
// fields read are the same.
TEST_F(CWaveFileTest, DataStartFollowsTheFormatChunkSize)
{
    struct Row { WORD formatTag; DWORD fmtBodySize; DWORD dataStart; };
    const Row rows[] = {
        { WAVE_FORMAT_PCM, 16, 44 },
        { WAVE_FORMAT_PCM, 18, 46 },
        { WAVE_FORMAT_PCM, 40, 68 },
        { WAVE_FORMAT_EXTENSIBLE, 40, 68 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "fmt size " << row.fmtBodySize << " tag " << row.formatTag);
        WavDescription desc = ValidStereo();
        desc.formatTag = row.formatTag;
        desc.fmtBodySize = row.fmtBodySize;
        ASSERT_TRUE(Open(desc));
        EXPECT_EQ(Peer::DataStart(m_wave), row.dataStart);
        EXPECT_EQ(Peer::Position(m_wave), row.dataStart);
        EXPECT_EQ(m_wave.m_fmt.size, row.fmtBodySize);
        EXPECT_EQ(m_wave.m_fmt.wFormatTag, row.formatTag);
        EXPECT_EQ(m_wave.m_fmt.nChannels, 2);
        EXPECT_EQ(m_wave.m_fmt.nSamplesPerSec, 44100u);
        EXPECT_EQ(m_wave.m_fmt.nBlockAlign, 4);
        EXPECT_EQ(m_wave.m_fmt.wBitsPerSample, 16);
        ExpectSignal(desc, Signal(100), 100);
        m_wave.Close();
    }
}

TEST_F(CWaveFileTest, SkipsAnOddSizedChunkWithItsPadByte)
{
    WavDescription desc = ValidStereo();
    desc.beforeData = { WavBuilder::Filler("LIST", 25) };   // 8 + 25 + 1 = 34 bytes
    ASSERT_TRUE(Open(desc));
    EXPECT_EQ(Peer::DataStart(m_wave), 44u + 34u);
    ExpectSignal(desc, Signal(100), 100);
}

// Files as recorders and editors write them: extra chunks before and after
// "data", extensible headers, every sample format the reader converts.
TEST_F(CWaveFileTest, ReadsFilesAsRecordersWriteThem)
{
    struct Row { const char* name; WavDescription format; DWORD dataStart; };
    const WavChunk fact = WavBuilder::Filler("fact", 4);
    const Row rows[] = {
        { "8-bit mono 11025 Hz", WavDescription().Bits(8).Rate(11025), 44 },
        { "16-bit mono", WavDescription().Bits(16), 44 },
        { "24-bit stereo", WavDescription().Channels(2).Bits(24).Rate(96000), 44 },
        { "32-bit stereo", WavDescription().Channels(2).Bits(32), 44 },
        { "float stereo with fact",
          WavDescription().Tag(WAVE_FORMAT_IEEE_FLOAT).Channels(2).Bits(32).FmtSize(18).BeforeData({ fact }),
          12 + 26 + 12 + 8 },
        { "extensible 16-bit stereo", WavDescription().Tag(WAVE_FORMAT_EXTENSIBLE).Channels(2), 68 },
        { "extensible 24-bit mono", WavDescription().Tag(WAVE_FORMAT_EXTENSIBLE).Bits(24), 68 },
        { "extensible 24 valid bits in 32",
          WavDescription().Tag(WAVE_FORMAT_EXTENSIBLE).Channels(2).Bits(32).ValidBits(24), 68 },
        { "extensible float",
          WavDescription().Tag(WAVE_FORMAT_EXTENSIBLE).SubFormat(WAVE_FORMAT_IEEE_FLOAT).Channels(2).Bits(32)
              .BeforeData({ fact }),
          68 + 12 },
        // LIST 25 (+1 pad) = 34, bext 602 = 610, JUNK 28 = 36, fact 4 = 12.
        { "LIST bext JUNK fact before data",
          WavDescription().Channels(2).BeforeData({ WavBuilder::Filler("LIST", 25), WavBuilder::Filler("bext", 602),
                                             WavBuilder::Filler("JUNK", 28), fact }),
          44 + 34 + 610 + 36 + 12 },
        { "JUNK before fmt", WavDescription().Channels(2).Leading({ WavBuilder::Filler("JUNK", 28) }), 44 + 36 },
        { "chunks after data",
          WavDescription().Channels(2).Trailing({ WavBuilder::Filler("LIST", 77), WavBuilder::Filler("id3 ", 128) }),
          44 },
        { "records before data",
          WavDescription().Channels(2).BeforeData({ WavBuilder::Filler("PAD ", 9), Smpl(7, { 1, 2 }, { 1, 2, 3 }),
                                             Inst() }),
          44 + (8 + 10) + (8 + 36 + 48 + 3 + 1) + (8 + 8) },
        // Samples in containers wider than themselves: low bytes with the
        // plain tags, the top with the extensible one.
        { "24-bit stereo in 4-byte containers (ALSA's S24_LE)",
          WavDescription().Channels(2).Bits(24).Container(4), 44 },
        { "24-bit mono in 4-byte containers", WavDescription().Bits(24).Container(4), 44 },
        { "8-bit stereo in 2-byte containers", WavDescription().Channels(2).Bits(8).Container(2), 44 },
        { "16-bit stereo in 3-byte containers", WavDescription().Channels(2).Container(3), 44 },
        { "16-bit stereo in 4-byte containers", WavDescription().Channels(2).Container(4), 44 },
        { "32-bit stereo in 8-byte containers", WavDescription().Channels(2).Bits(32).Container(8), 44 },
        { "float stereo in 8-byte containers",
          WavDescription().Tag(WAVE_FORMAT_IEEE_FLOAT).Channels(2).Bits(32).Container(8), 44 },
        { "extensible 24-bit stereo in 4-byte containers",
          WavDescription().Tag(WAVE_FORMAT_EXTENSIBLE).Channels(2).Bits(24).Container(4), 68 },
        { "extensible 20 valid bits in 24",
          WavDescription().Tag(WAVE_FORMAT_EXTENSIBLE).Channels(2).Bits(24).ValidBits(20), 68 },
        { "extensible 12 valid bits in 16", WavDescription().Tag(WAVE_FORMAT_EXTENSIBLE).Bits(16).ValidBits(12), 68 },
    };
    const WavSignal signal = Signal(301, 441.0, 0.9);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const WavDescription desc = WavBuilder::WithSine(row.format, signal);
        ASSERT_TRUE(Open(desc));
        EXPECT_EQ(Peer::DataStart(m_wave), row.dataStart);
        EXPECT_EQ(m_wave.m_fmt.nSamplesPerSec, desc.sampleRate);
        EXPECT_EQ(m_wave.GetSampleFormat(),
                  desc.formatTag == WAVE_FORMAT_EXTENSIBLE ? desc.subFormat : desc.formatTag);
        EXPECT_EQ(m_wave.GetFrameCount(), signal.frames);
        ExpectSignal(desc, signal, 128);
        m_wave.Close();
    }
}

TEST_F(CWaveFileTest, RefusesFilesThatAreNotRiffWave)
{
    const std::vector<BYTE> valid = WavBuilder::Build(ValidStereo());
    auto changed = [&](size_t offset, const char* bytes) {
        std::vector<BYTE> file = valid;
        std::memcpy(file.data() + offset, bytes, std::strlen(bytes));
        return file;
    };
    auto cut = [&](size_t length) { return std::vector<BYTE>(valid.begin(), valid.begin() + length); };
    WavDescription noData = ValidStereo();
    noData.withData = false;
    WavDescription hugeChunk = ValidStereo();
    hugeChunk.beforeData = { { "JUNK", { 0, 0, 0, 0 }, 0xFFFFFFFEu } };

    struct Row { const char* name; std::vector<BYTE> bytes; };
    const Row rows[] = {
        { "empty", {} },
        { "11 bytes", cut(11) },
        { "not RIFF", changed(0, "RIFX") },
        { "not WAVE", changed(8, "AVI ") },
        { "fmt and no data", WavBuilder::Build(noData) },
        { "ends inside the data header", cut(40) },
        { "chunk size near 4 GiB", WavBuilder::Build(hugeChunk) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int descriptors = OpenDescriptorCount();
        EXPECT_FALSE(m_wave.Open(m_files.WriteBytes("bad.wav", row.bytes), CFile::shareDenyNone));
        EXPECT_EQ(OpenDescriptorCount(), descriptors) << "file left open";
    }
    EXPECT_FALSE(m_wave.Open(m_files.Dir() + "/missing.wav", CFile::shareDenyNone));
    EXPECT_FALSE(m_wave.Open(m_files.Dir(), CFile::shareDenyNone));
}

// Each row changes the valid stereo file in one place; Open must refuse the
// result, close the file and leak nothing.
TEST_F(CWaveFileTest, RefusesFormatsItCannotConvertAndSizesThatLie)
{
    struct Row { const char* name; std::function<void(WavDescription&)> change; };
    const Row rows[] = {
        { "no channels", [](WavDescription& s) { s.channels = 0; s.blockAlign = 4; } },
        { "three channels", [](WavDescription& s) { s.channels = 3; s.blockAlign = 6; } },
        { "block align 0", [](WavDescription& s) { s.blockAlign = 0; } },
        { "block align under a frame", [](WavDescription& s) { s.blockAlign = 3; } },
        // Frames that do not split into one container per channel.
        { "16-bit stereo in 5-byte frames", [](WavDescription& s) { s.blockAlign = 5; } },
        { "24-bit stereo in 7-byte frames", [](WavDescription& s) { s.bitsPerSample = 24; s.blockAlign = 7; } },
        { "data before fmt", [](WavDescription& s) { s.withFmt = false; s.trailing = { WavBuilder::FmtChunk(s) }; } },
        { "no fmt", [](WavDescription& s) { s.withFmt = false; } },
        // The chunk after the short body starts with the bytes 16, 0, which
        // would be read as wBitsPerSample 16.
        { "fmt body of 14 bytes", [](WavDescription& s) {
              s.fmtBodySize = 14;
              s.beforeData = { { std::string("\x10\0JK", 4), { 1, 2 }, std::nullopt } };
          } },
        { "sample rate 0", [](WavDescription& s) { s.sampleRate = 0; } },
        { "data of 2 GiB", [](WavDescription& s) { s.dataSize = 0x80000000u; } },
        { "data of 4 GiB", [](WavDescription& s) { s.dataSize = 0xFFFFFFFEu; } },
        { "format tag 0", [](WavDescription& s) { s.formatTag = 0; } },
        { "ADPCM", [](WavDescription& s) { s.formatTag = 2; } },
        { "MPEG layer 3", [](WavDescription& s) { s.formatTag = 0x55; } },
        { "PCM 0 bits", [](WavDescription& s) { s.bitsPerSample = 0; s.blockAlign = 4; } },
        { "PCM 12 bits", [](WavDescription& s) { s.bitsPerSample = 12; s.blockAlign = 4; } },
        { "PCM 20 bits", [](WavDescription& s) { s.bitsPerSample = 20; s.blockAlign = 6; } },
        { "PCM 64 bits", [](WavDescription& s) { s.bitsPerSample = 64; } },
        { "float 16 bits", [](WavDescription& s) { s.formatTag = WAVE_FORMAT_IEEE_FLOAT; } },
        { "float 64 bits", [](WavDescription& s) { s.formatTag = WAVE_FORMAT_IEEE_FLOAT; s.bitsPerSample = 64; } },
        { "extensible body of 18", [](WavDescription& s) { s.formatTag = WAVE_FORMAT_EXTENSIBLE; s.fmtBodySize = 18; } },
        { "extensible body of 39", [](WavDescription& s) { s.formatTag = WAVE_FORMAT_EXTENSIBLE; s.fmtBodySize = 39; } },
        // A complete extension behind a size of 39: only the size is wrong.
        { "extensible body declared 39", [](WavDescription& s) {
              s.formatTag = WAVE_FORMAT_EXTENSIBLE;
              WavChunk fmt = WavBuilder::FmtChunk(s);
              fmt.declaredSize = 39;
              s.withFmt = false;
              s.leading = { fmt };
          } },
        { "extensible GUID not standard",
          [](WavDescription& s) { s.formatTag = WAVE_FORMAT_EXTENSIBLE; s.standardGuid = false; } },
        { "extensible ADPCM", [](WavDescription& s) { s.formatTag = WAVE_FORMAT_EXTENSIBLE; s.subFormat = 2; } },
        { "extensible extensible",
          [](WavDescription& s) { s.formatTag = WAVE_FORMAT_EXTENSIBLE; s.subFormat = WAVE_FORMAT_EXTENSIBLE; } },
        { "extensible float 16 bits",
          [](WavDescription& s) { s.formatTag = WAVE_FORMAT_EXTENSIBLE; s.subFormat = WAVE_FORMAT_IEEE_FLOAT; } },
        // Chunks that reach beyond the end of the file: no "data" can follow.
        { "PAD larger than the file",
          [](WavDescription& s) { s.beforeData = { { "PAD ", { 1, 2, 3, 4 }, 0xFFFFFFF0u } }; } },
        { "smpl head beyond the file",
          [](WavDescription& s) { s.beforeData = { { "smpl", { 1, 2, 3, 4 }, 0xFFFFFFF0u } }; } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The base opens, so the refusal is the change's doing; and the
        // format fields left behind are valid ones.
        ASSERT_TRUE(Open(ValidStereo(), "base.wav"));
        m_wave.Close();
        WavDescription desc = ValidStereo();
        row.change(desc);
        const int descriptors = OpenDescriptorCount();
        EXPECT_FALSE(Open(desc));
        EXPECT_EQ(OpenDescriptorCount(), descriptors) << "file left open";
        m_wave.Close();
    }
}

TEST_F(CWaveFileTest, KeepsCopiesOfTheRecordsBeforeData)
{
    WavDescription desc = ValidStereo();
    desc.beforeData = { WavBuilder::Filler("PAD ", 5), Smpl(9, { 4, 5 }, { 0xA1, 0xA2, 0xA3 }), Inst() };
    ASSERT_TRUE(Open(desc));

    const PadChunk* pad = Peer::Pad(m_wave);
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(std::memcmp(pad->header.id, "PAD ", 4), 0);
    ASSERT_EQ(pad->header.size, 5u);
    EXPECT_EQ(std::vector<BYTE>(pad->pData, pad->pData + 5), (std::vector<BYTE>{ 0, 1, 2, 3, 4 }));

    const SamplerChunk* smpl = Peer::Smpl(m_wave);
    ASSERT_NE(smpl, nullptr);
    EXPECT_EQ(std::memcmp(smpl->id, "smpl", 4), 0);
    EXPECT_EQ(smpl->size, 36u + 48u + 3u);
    EXPECT_EQ(smpl->dwManufacturer, 9u);
    EXPECT_EQ(smpl->dwSMPTEOffset, 105u);
    ASSERT_EQ(smpl->cSampleLoops, 2u);
    EXPECT_EQ(smpl->cbSamplerData, 3u);
    ASSERT_NE(smpl->pLoops, nullptr);
    EXPECT_EQ(smpl->pLoops[0].dwIdentifier, 4u);
    EXPECT_EQ(smpl->pLoops[1].dwIdentifier, 5u);
    EXPECT_EQ(smpl->pLoops[1].dwPlayCount, 5005u);
    ASSERT_NE(Peer::SamplerData(m_wave), nullptr);
    EXPECT_EQ(std::vector<BYTE>(Peer::SamplerData(m_wave), Peer::SamplerData(m_wave) + 3),
              (std::vector<BYTE>{ 0xA1, 0xA2, 0xA3 }));

    const InstrumentChunk* inst = Peer::Inst(m_wave);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(std::memcmp(inst->id, "inst", 4), 0);
    EXPECT_EQ(inst->size, 7u);
    EXPECT_EQ(inst->bUnshiftedNote, 60);
    EXPECT_EQ(inst->chFineTune, -2);
    EXPECT_EQ(inst->chGain, -6);
    EXPECT_EQ(inst->bHighVelocity, 127);
    EXPECT_EQ(inst->bPad, 0);   // the pad byte after the seven instrument bytes

    // The records outlive Close and a failed CFile::Open; the next opening
    // of a file releases them.
    m_wave.Close();
    EXPECT_FALSE(m_wave.Open(m_files.Dir() + "/missing.wav", CFile::modeRead));
    EXPECT_EQ(Peer::OpenFlags(m_wave), static_cast<UINT>(CFile::modeRead));
    EXPECT_NE(Peer::Smpl(m_wave), nullptr);
    ASSERT_TRUE(Open(ValidStereo(), "plain.wav"));
    EXPECT_EQ(Peer::Pad(m_wave), nullptr);
    EXPECT_EQ(Peer::Smpl(m_wave), nullptr);
    EXPECT_EQ(Peer::SamplerData(m_wave), nullptr);
    EXPECT_EQ(Peer::Inst(m_wave), nullptr);
}

TEST_F(CWaveFileTest, SecondSamplerChunkReplacesTheFirst)
{
    WavDescription desc = ValidStereo();
    desc.beforeData = { Smpl(1, { 11, 12 }, { 1, 2, 3, 4, 5 }), Smpl(2, { 21 }, {}) };
    ASSERT_TRUE(Open(desc));
    const SamplerChunk* smpl = Peer::Smpl(m_wave);
    ASSERT_NE(smpl, nullptr);
    EXPECT_EQ(smpl->dwManufacturer, 2u);
    ASSERT_EQ(smpl->cSampleLoops, 1u);
    EXPECT_EQ(smpl->pLoops[0].dwIdentifier, 21u);
    EXPECT_EQ(smpl->cbSamplerData, 0u);
    EXPECT_EQ(Peer::SamplerData(m_wave), nullptr);
}

// A "smpl" or "inst" chunk shorter than its record needs (a chunk of 0
// bytes, a head whose loops or sampler data reach beyond the chunk, however
// far) refuses nothing, since the conversion does not need it: nothing of it
// is kept, it still releases an earlier record of its kind, and the samples
// after it are read as usual. Only the sizes that a sound record declares
// are allocated.
TEST_F(CWaveFileTest, ADamagedSamplerOrInstrumentChunkRefusesNothing)
{
    struct Row
    {
        const char* name;
        std::vector<WavChunk> chunks;
    };
    const Row rows[] = {
        { "smpl of 0 bytes", { { "smpl", {}, std::nullopt } } },
        { "smpl head cut short", { { "smpl", { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }, std::nullopt } } },
        { "smpl loops beyond the chunk, inside the file", { Smpl(1, { 1 }, {}, 2) } },
        { "smpl loops beyond the file", { Smpl(1, { 1 }, {}, 1000) } },
        { "smpl loop count near 4 G", { Smpl(1, { 1 }, {}, 0xFFFFFFFFu) } },
        { "smpl sampler data beyond the chunk", { Smpl(1, {}, { 1, 2 }, {}, 3) } },
        { "smpl sampler data near 2 G", { Smpl(1, {}, { 1, 2 }, {}, 0x7FFFFFFFu) } },
        { "a sound smpl, then one of 0 bytes", { Smpl(1, { 1 }, { 1 }), { "smpl", {}, std::nullopt } } },
        { "inst of 0 bytes", { { "inst", {}, std::nullopt } } },
        { "inst of 3 bytes", { { "inst", { 60, 0, 0 }, std::nullopt } } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WavDescription desc = ValidStereo();
        desc.beforeData = row.chunks;
        ASSERT_TRUE(Open(desc));
        EXPECT_EQ(Peer::Smpl(m_wave), nullptr);
        EXPECT_EQ(Peer::SamplerData(m_wave), nullptr);
        EXPECT_EQ(Peer::Inst(m_wave), nullptr);
        EXPECT_EQ(m_wave.GetFrameCount(), 100);
        ExpectSignal(desc, Signal(100), 64);
        m_wave.Close();
    }
}

TEST_F(CWaveFileTest, NeverReadsChunksAfterData)
{
    WavDescription later = ValidStereo();
    later.channels = 1;
    later.sampleRate = 8000;
    later.bitsPerSample = 8;
    WavDescription desc = ValidStereo();
    desc.trailing = { WavBuilder::FmtChunk(later), Smpl(3, { 1 }, { 1 }), Inst() };
    ASSERT_TRUE(Open(desc));
    EXPECT_EQ(m_wave.m_fmt.nChannels, 2);
    EXPECT_EQ(m_wave.m_fmt.nSamplesPerSec, 44100u);
    EXPECT_EQ(m_wave.m_fmt.wBitsPerSample, 16);
    EXPECT_EQ(Peer::Smpl(m_wave), nullptr);
    EXPECT_EQ(Peer::Inst(m_wave), nullptr);
}

// 1001 bytes in frames of 4: 250 whole frames. The read that reaches the end
// consumes the odd byte and the pad byte after it, but delivers no frame of them.
TEST_F(CWaveFileTest, PartialFrameIsCountedOutAndConsumed)
{
    WavDescription desc = ValidStereo();
    desc.samples.resize(1001, 0x7F);
    ASSERT_TRUE(Open(desc));
    EXPECT_EQ(m_wave.GetFrameCount(), 250);
    std::vector<float> buffer(2 * 300);
    EXPECT_EQ(m_wave.ReadFrames(buffer.data(), 300), 250);
    EXPECT_EQ(Peer::Position(m_wave), 44u + 1002u);
    EXPECT_EQ(m_wave.ReadFrames(buffer.data(), 300), 0);
    EXPECT_EQ(Peer::Position(m_wave), 44u + 1002u);
}

// The stride of the planar output is the number of frames delivered, not the
// number asked for.
TEST_F(CWaveFileTest, StereoReadIsPlanarWithTheDeliveredCountAsStride)
{
    const WavSignal signal = Signal(1000, 100.0);
    const WavDescription desc = WavBuilder::WithSine(WavDescription().Channels(2), signal);
    ASSERT_TRUE(Open(desc));
    std::vector<float> buffer(2 * 2048, kGuard);
    ASSERT_EQ(m_wave.ReadFrames(buffer.data(), 2048), 1000);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(buffer[i], Expected(desc, signal, i, 0)) << i;
        ASSERT_EQ(buffer[1000 + i], Expected(desc, signal, i, 1)) << i;
    }
    for (size_t i = 2000; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], kGuard) << "written beyond 2 x 1000 at " << i;
    EXPECT_EQ(Peer::Position(m_wave), 44u + 4000u);
    EXPECT_EQ(m_wave.ReadFrames(buffer.data(), 2048), 0);
}

TEST_F(CWaveFileTest, MonoReadWritesExactlyTheDeliveredFrames)
{
    const WavSignal signal = Signal(10);
    const WavDescription desc = WavBuilder::WithSine(WavDescription(), signal);
    ASSERT_TRUE(Open(desc));
    std::vector<float> buffer(16 + 8, kGuard);
    ASSERT_EQ(m_wave.ReadFrames(buffer.data(), 16), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(buffer[i], Expected(desc, signal, i, 0));
    for (size_t i = 10; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], kGuard) << i;
}

TEST_F(CWaveFileTest, ZeroFramesReadsAndWritesNothing)
{
    const WavDescription desc = ValidStereo();
    ASSERT_TRUE(Open(desc));
    float guard[4] = { kGuard, kGuard, kGuard, kGuard };
    EXPECT_EQ(m_wave.ReadFrames(guard, 0), 0);
    for (float v : guard)
        EXPECT_EQ(v, kGuard);
    EXPECT_EQ(Peer::Position(m_wave), 44u);
    ExpectSignal(desc, Signal(100), 100);
}

// A "data" chunk that declares more than the file holds (a recording cut
// short) opens; the reads deliver what is there, then 0.
TEST_F(CWaveFileTest, TruncatedDataDeliversWhatTheFileHolds)
{
    WavDescription desc = ValidStereo();
    desc.dataSize = 4000;
    ASSERT_TRUE(Open(desc));
    EXPECT_EQ(m_wave.GetFrameCount(), 1000);
    std::vector<float> buffer(2 * 2048);
    EXPECT_EQ(m_wave.ReadFrames(buffer.data(), 2048), 100);
    EXPECT_EQ(m_wave.ReadFrames(buffer.data(), 2048), 0);
}

// Reading does not stop at the end of the "data" chunk: its caller counts.
TEST_F(CWaveFileTest, ReadsOnPastTheDataChunk)
{
    WavDescription desc = ValidStereo();
    desc.samples.resize(8);
    desc.trailing = { WavBuilder::Filler("LIST", 8) };
    ASSERT_TRUE(Open(desc));
    EXPECT_EQ(m_wave.GetFrameCount(), 2);
    std::vector<float> buffer(2 * 10);
    EXPECT_EQ(m_wave.ReadFrames(buffer.data(), 10), 2 + 4);
}

std::uint32_t Bits(float f)
{
    return std::bit_cast<std::uint32_t>(f);
}

// The samples of one frame per row, compared bit for bit: each format from
// a mono file, then stereo frames whose containers are wider than their
// samples, the spare bytes filled with what a reader must not take for
// sample bits. Each sample comes from its own container, from its low bytes
// with the plain tags, from its top with the extensible one.
TEST_F(CWaveFileTest, DeliversTheRawSampleValues)
{
    struct Row
    {
        const char* name;
        WavDescription format;
        std::vector<BYTE> bytes;
        std::vector<std::uint32_t> expected;   // one per channel
    };
    const WavDescription pcm8 = WavDescription().Bits(8);
    const WavDescription pcm16 = WavDescription().Bits(16);
    const WavDescription pcm24 = WavDescription().Bits(24);
    const WavDescription pcm32 = WavDescription().Bits(32);
    const WavDescription ieee = WavDescription().Tag(WAVE_FORMAT_IEEE_FLOAT).Bits(32);
    const WavDescription ext24 = WavDescription().Tag(WAVE_FORMAT_EXTENSIBLE).Bits(24);
    const WavDescription extFloat = WavDescription().Tag(WAVE_FORMAT_EXTENSIBLE).SubFormat(WAVE_FORMAT_IEEE_FLOAT).Bits(32);
    const WavDescription stereo = WavDescription().Channels(2);
    const WavDescription ext = stereo.Tag(WAVE_FORMAT_EXTENSIBLE);
    const Row rows[] = {
        { "8-bit 0x80", pcm8, { 0x80 }, { Bits(128.0f) } },
        { "8-bit 0x00", pcm8, { 0x00 }, { Bits(0.0f) } },
        { "8-bit 0xFF", pcm8, { 0xFF }, { Bits(255.0f) } },
        { "16-bit minimum", pcm16, { 0x00, 0x80 }, { Bits(-32768.0f) } },
        { "16-bit maximum", pcm16, { 0xFF, 0x7F }, { Bits(32767.0f) } },
        { "16-bit -1", pcm16, { 0xFF, 0xFF }, { Bits(-1.0f) } },
        { "24-bit minimum", pcm24, { 0x00, 0x00, 0x80 }, { Bits(-8388608.0f) } },
        { "24-bit maximum", pcm24, { 0xFF, 0xFF, 0x7F }, { Bits(8388607.0f) } },
        { "24-bit -1", pcm24, { 0xFF, 0xFF, 0xFF }, { Bits(-1.0f) } },
        { "24-bit byte order", pcm24, { 0x01, 0x02, 0x03 }, { Bits(197121.0f) } },
        { "32-bit maximum rounds up", pcm32, { 0xFF, 0xFF, 0xFF, 0x7F }, { Bits(2147483648.0f) } },
        { "32-bit minimum", pcm32, { 0x00, 0x00, 0x00, 0x80 }, { Bits(-2147483648.0f) } },
        { "32-bit tie to even, up", pcm32, { 0xC0, 0xFF, 0xFF, 0x7F }, { Bits(2147483648.0f) } },
        { "32-bit tie to even, down", pcm32, { 0x40, 0xFF, 0xFF, 0x7F }, { Bits(2147483392.0f) } },
        { "32-bit 1", pcm32, { 0x01, 0x00, 0x00, 0x00 }, { Bits(1.0f) } },
        { "float 1.0", ieee, { 0x00, 0x00, 0x80, 0x3F }, { Bits(1.0f) } },
        { "float -0.0", ieee, { 0x00, 0x00, 0x00, 0x80 }, { 0x80000000u } },
        { "float quiet NaN with payload", ieee, { 0x45, 0x23, 0xC1, 0x7F }, { 0x7FC12345u } },
        { "float signalling NaN", ieee, { 0x01, 0x00, 0x80, 0xFF }, { 0xFF800001u } },
        { "float infinity", ieee, { 0x00, 0x00, 0x80, 0x7F }, { 0x7F800000u } },
        { "float beyond full scale", ieee, { 0x00, 0x00, 0x20, 0x41 }, { Bits(10.0f) } },
        { "extensible 24-bit minimum", ext24, { 0x00, 0x00, 0x80 }, { Bits(-8388608.0f) } },
        { "extensible float NaN", extFloat, { 0x45, 0x23, 0xC1, 0x7F }, { 0x7FC12345u } },
        // Stereo, in containers wider than the samples.
        { "24 bits in 4, sign-extended", stereo.Bits(24).Container(4),
          { 0x01, 0x02, 0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFF }, { Bits(197121.0f), Bits(-1.0f) } },
        { "24 bits in 4, top byte not the sign", stereo.Bits(24).Container(4),
          { 0x00, 0x00, 0x80, 0x7F, 0xFF, 0xFF, 0x7F, 0xA5 }, { Bits(-8388608.0f), Bits(8388607.0f) } },
        { "8 bits in 2", stereo.Bits(8).Container(2), { 0x80, 0x11, 0xFF, 0x22 }, { Bits(128.0f), Bits(255.0f) } },
        { "16 bits in 3", stereo.Container(3), { 0x00, 0x80, 0xAA, 0xFF, 0x7F, 0xBB },
          { Bits(-32768.0f), Bits(32767.0f) } },
        { "32 bits in 8", stereo.Bits(32).Container(8),
          { 0x01, 0x00, 0x00, 0x00, 0xEE, 0xEE, 0xEE, 0xEE, 0x00, 0x00, 0x00, 0x80, 0xEE, 0xEE, 0xEE, 0xEE },
          { Bits(1.0f), Bits(-2147483648.0f) } },
        { "float in 8", stereo.Tag(WAVE_FORMAT_IEEE_FLOAT).Bits(32).Container(8),
          { 0x00, 0x00, 0x80, 0x3F, 0xEE, 0xEE, 0xEE, 0xEE, 0x45, 0x23, 0xC1, 0x7F, 0xEE, 0xEE, 0xEE, 0xEE },
          { Bits(1.0f), 0x7FC12345u } },
        { "extensible 24 bits in 4", ext.Bits(24).Container(4), { 0xAA, 0x01, 0x02, 0x03, 0xBB, 0xFF, 0xFF, 0xFF },
          { Bits(197121.0f), Bits(-1.0f) } },
        { "extensible 16 bits in 4", ext.Container(4), { 0xAA, 0xAA, 0x00, 0x80, 0xBB, 0xBB, 0xFF, 0x7F },
          { Bits(-32768.0f), Bits(32767.0f) } },
        // The whole container is the value; the bits under the valid ones come along.
        { "extensible 24 valid bits in 32", ext.Bits(32).ValidBits(24),
          { 0x00, 0x01, 0x02, 0x03, 0x00, 0xFF, 0xFF, 0xFF }, { Bits(50462976.0f), Bits(-256.0f) } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WavDescription desc = row.format;
        desc.samples = row.bytes;
        ASSERT_TRUE(Open(desc));
        ASSERT_EQ(m_wave.GetFrameCount(), 1);
        std::vector<float> samples(row.expected.size() + 1, kGuard);
        ASSERT_EQ(m_wave.ReadFrames(samples.data(), 1), 1);
        for (size_t c = 0; c < row.expected.size(); ++c)
            EXPECT_EQ(Bits(samples[c]), row.expected[c])
                << "channel " << c << std::hex << ": got 0x" << Bits(samples[c]);
        EXPECT_EQ(samples.back(), kGuard);
        m_wave.Close();
    }
}

// A "data" size of 0xFFFFFFFF, as a writer streaming to a pipe leaves it:
// the whole frames up to the end of the file. A size of 0 is no frames.
TEST_F(CWaveFileTest, StreamedDataRunsToTheEndOfTheFile)
{
    struct Row
    {
        const char* name;
        WavDescription format;
        int frames;        // frames of signal written
        size_t extra;      // bytes after them (an even number: an odd one gets a pad byte)
        DWORD dataSize;
        int expected;      // frames Open counts
    };
    const WavDescription stereo = WavDescription().Channels(2);
    const Row rows[] = {
        { "16-bit stereo", stereo, 100, 0, 0xFFFFFFFFu, 100 },
        { "a partial frame at the end", stereo, 100, 2, 0xFFFFFFFFu, 100 },
        { "24-bit stereo after a LIST chunk",
          stereo.Bits(24).BeforeData({ WavBuilder::Filler("LIST", 26) }), 77, 4, 0xFFFFFFFFu, 77 },
        { "24 bits in 4-byte containers", stereo.Bits(24).Container(4), 50, 0, 0xFFFFFFFFu, 50 },
        { "no samples", stereo, 0, 0, 0xFFFFFFFFu, 0 },
        { "size 0", stereo, 100, 0, 0, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const WavSignal signal = Signal(row.frames);
        WavDescription desc = WavBuilder::WithSine(row.format, signal).DataSize(row.dataSize);
        desc.samples.resize(desc.samples.size() + row.extra, 0x55);
        ASSERT_TRUE(Open(desc));
        EXPECT_EQ(m_wave.GetFrameCount(), row.expected);
        EXPECT_EQ(Peer::Chunk(m_wave).size, static_cast<DWORD>(row.expected * WavBuilder::BlockAlign(desc)));
        ExpectSignal(desc, Signal(row.expected), 64);
        m_wave.Close();
    }
}

// A streamed file still being written: Open counts the frames there are, and
// those are all that its reader is told to read.
TEST_F(CWaveFileTest, StreamedFileCountsTheFramesThereAreAtOpen)
{
    const WavSignal signal = Signal(100);
    const WavDescription desc = WavBuilder::WithSine(WavDescription().Channels(2), signal).DataSize(0xFFFFFFFFu);
    const std::string path = m_files.Write("growing.wav", desc);
    ASSERT_TRUE(m_wave.Open(path, CFile::shareDenyNone));
    std::ofstream(path, std::ios::binary | std::ios::app) << std::string(4 * 50, 'x');
    EXPECT_EQ(m_wave.GetFrameCount(), 100);
    ExpectSignal(desc, signal, 64);
    m_wave.Close();
    ASSERT_TRUE(m_wave.Open(path, CFile::shareDenyNone));
    EXPECT_EQ(m_wave.GetFrameCount(), 150);
}

// The limit of 2 GiB holds for the whole frames of a streamed "data" chunk.
// The files are sparse: only their headers take room.
TEST_F(CWaveFileTest, StreamedDataOf2GiBOrMoreIsRefused)
{
    struct Row
    {
        const char* name;
        WavDescription format;
        ULONGLONG dataBytes;
        int expected;      // frames; -1: refused
    };
    const WavDescription stereo = WavDescription().Channels(2).DataSize(0xFFFFFFFFu);
    const Row rows[] = {
        { "2 GiB in frames of 4", stereo, 0x80000000u, -1 },
        { "a byte under 2 GiB in frames of 4", stereo, 0x7FFFFFFFu, 0x7FFFFFFF / 4 },
        // 2 GiB + 2 bytes hold 2 GiB - 2 bytes of whole 6-byte frames.
        { "whole frames of 6 under 2 GiB", stereo.Bits(24), 0x80000002u, 0x80000002u / 6 },
        { "whole frames of 6 reaching 2 GiB", stereo.Bits(24), 0x80000004u, -1 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = m_files.Write("huge.wav", row.format);
        std::filesystem::resize_file(path, 44 + row.dataBytes);
        const BOOL bOpened = m_wave.Open(path, CFile::shareDenyNone);
        EXPECT_EQ(bOpened, row.expected >= 0);
        if (bOpened) {
            EXPECT_EQ(m_wave.GetFrameCount(), row.expected);
        }
        m_wave.Close();
        std::filesystem::remove(path);
    }
}

TEST_F(CWaveFileTest, OpensAgainAfterAFailedOpenAndAfterClose)
{
    const int descriptors = OpenDescriptorCount();
    EXPECT_FALSE(m_wave.Open(m_files.WriteBytes("text.wav", { 'h', 'e', 'l', 'l', 'o' }), CFile::shareDenyNone));
    const WavDescription desc = ValidStereo();
    ASSERT_TRUE(Open(desc));
    EXPECT_EQ(OpenDescriptorCount(), descriptors + 1);
    std::vector<float> buffer(2 * 10);
    ASSERT_EQ(m_wave.ReadFrames(buffer.data(), 10), 10);
    m_wave.Close();
    EXPECT_EQ(OpenDescriptorCount(), descriptors);

    // The next file starts afresh at its own first sample byte.
    WavDescription other = WavBuilder::WithSine(WavDescription().Bits(8).Rate(22050), Signal(50));
    other.beforeData = { WavBuilder::Filler("LIST", 4) };
    ASSERT_TRUE(Open(other, "other.wav"));
    EXPECT_EQ(Peer::DataStart(m_wave), 44u + 12u);
    EXPECT_EQ(Peer::Position(m_wave), 44u + 12u);
    EXPECT_EQ(m_wave.m_fmt.nChannels, 1);
    ExpectSignal(other, Signal(50), 50);
}

TEST_F(CWaveFileTest, DestructionClosesAnOpenFile)
{
    const int descriptors = OpenDescriptorCount();
    {
        CWaveFile wave;
        ASSERT_TRUE(wave.Open(m_files.Write("test.wav", ValidStereo()), CFile::shareDenyNone));
        EXPECT_EQ(OpenDescriptorCount(), descriptors + 1);
    }
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

// /proc/self/mem is a regular file whose first page cannot be read: the
// operating-system error leaves Open as a CFileException, with the file closed.
TEST_F(CWaveFileTest, ReadErrorInOpenLeavesAsExceptionWithTheFileClosed)
{
    if (!std::filesystem::exists("/proc/self/mem"))
        GTEST_SKIP() << "no /proc/self/mem";
    const int descriptors = OpenDescriptorCount();
    EXPECT_THROW(m_wave.Open("/proc/self/mem", CFile::shareDenyNone), CFileException);
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    EXPECT_TRUE(Open(ValidStereo()));
}

} // namespace
