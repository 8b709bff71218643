// Writes the seed corpus of the WAV reader's fuzzer: one file per case of the
// fixture builder, into the folder named on the command line. The cases are
// those the reader's tests use: every sample format, plain and extensible,
// the chunks recorders add, the records the reader keeps, sizes that lie and
// formats it refuses; and sample rates the encoder resamples or refuses.
// Seeds stay small so that the fuzzers' runs are fast.
//
// With --settings-byte, the seeds are the conversion fuzzer's: each file
// starts with its settings byte, and from seed to seed that byte goes
// through every pair of the bitrate and quality tables.
#include "convert/ConversionSettings.h"
#include "support/WavBuilder.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

void PutDword(std::vector<BYTE>& out, DWORD v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

// A "smpl" chunk with nLoops loops and nDataBytes bytes of sampler data;
// the counts it declares may differ from what it holds.
WavChunk Smpl(DWORD nLoops, DWORD nDataBytes, DWORD nDeclaredLoops, DWORD nDeclaredData)
{
    std::vector<BYTE> body;
    for (int i = 0; i < 7; ++i)   // manufacturer .. SMPTE offset
        PutDword(body, 100 + i);
    PutDword(body, nDeclaredLoops);
    PutDword(body, nDeclaredData);
    for (DWORD i = 0; i < nLoops * 6; ++i)
        PutDword(body, i);
    for (DWORD i = 0; i < nDataBytes; ++i)
        body.push_back(static_cast<BYTE>(i));
    return { "smpl", body, std::nullopt };
}

WavChunk Smpl(DWORD nLoops, DWORD nDataBytes)
{
    return Smpl(nLoops, nDataBytes, nLoops, nDataBytes);
}

WavChunk Inst()
{
    return { "inst", { 60, 0xFE, 0xFA, 10, 100, 1, 127 }, std::nullopt };
}

// The builder's sine where it has an encoding for the format; otherwise
// (formats the reader refuses) frames of counting bytes.
WavDescription WithSamples(const WavDescription& desc, int nFrames)
{
    try {
        return WavBuilder::WithSine(desc, Signal(nFrames, 1000.0, 0.9));
    } catch (const std::invalid_argument&) {
        WavDescription copy = desc;
        const size_t nFrameBytes = std::max<size_t>(WavBuilder::BlockAlign(desc), 1);
        copy.samples.resize(nFrameBytes * static_cast<size_t>(nFrames));
        for (size_t i = 0; i < copy.samples.size(); ++i)
            copy.samples[i] = static_cast<BYTE>(i);
        return copy;
    }
}

struct Seed
{
    const char* name;
    WavDescription desc;
    int frames;
};

} // namespace

int main(int argc, char** argv)
{
    const bool bSettingsByte = argc == 3 && std::string(argv[1]) == "--settings-byte";
    if (argc != 2 && !bSettingsByte) {
        std::fprintf(stderr, "usage: %s [--settings-byte] <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[argc - 1];
    const WavDescription stereo = WavDescription().Channels(2);
    const WavDescription ext = WavDescription().Tag(WAVE_FORMAT_EXTENSIBLE);
    const WavChunk fact = WavBuilder::Filler("fact", 4);

    const Seed seeds[] = {
        // Every sample format the reader converts.
        { "pcm8-mono", WavDescription().Bits(8).Rate(11025), 64 },
        { "pcm16-mono", WavDescription(), 64 },
        { "pcm16-stereo", stereo, 64 },
        { "pcm24-stereo", stereo.Bits(24).Rate(96000), 64 },
        { "pcm32-stereo", stereo.Bits(32), 64 },
        { "float-stereo-fact", stereo.Tag(WAVE_FORMAT_IEEE_FLOAT).Bits(32).FmtSize(18).BeforeData({ fact }), 64 },
        { "ext-pcm16-stereo", ext.Channels(2), 64 },
        { "ext-pcm24-mono", ext.Bits(24), 64 },
        { "ext-24-in-32", ext.Channels(2).Bits(32).ValidBits(24), 64 },
        { "ext-float", ext.SubFormat(WAVE_FORMAT_IEEE_FLOAT).Channels(2).Bits(32).BeforeData({ fact }), 64 },
        // Samples in containers wider than themselves.
        { "pcm24-in-4-byte-containers", stereo.Bits(24).Container(4), 64 },
        { "pcm24-mono-in-4-byte-containers", WavDescription().Bits(24).Container(4), 64 },
        { "pcm8-in-2-byte-containers", stereo.Bits(8).Container(2), 64 },
        { "pcm16-in-3-byte-containers", stereo.Container(3), 64 },
        { "pcm16-in-4-byte-containers", stereo.Container(4), 64 },
        { "pcm32-in-8-byte-containers", stereo.Bits(32).Container(8), 64 },
        { "float-in-8-byte-containers", stereo.Tag(WAVE_FORMAT_IEEE_FLOAT).Bits(32).Container(8), 64 },
        { "ext-pcm24-in-4-byte-containers", ext.Channels(2).Bits(24).Container(4), 64 },
        { "ext-20-valid-in-24", ext.Channels(2).Bits(24).ValidBits(20), 64 },
        // More than one block of 2048 frames, and a last block of one frame.
        { "pcm8-mono-2049", WavDescription().Bits(8), 2049 },
        // Chunks before and after "data", and the records the reader keeps.
        { "list-odd-before-data", stereo.BeforeData({ WavBuilder::Filler("LIST", 25) }), 16 },
        { "junk-before-fmt", stereo.Leading({ WavBuilder::Filler("JUNK", 28) }), 16 },
        { "chunks-after-data", stereo.Trailing({ WavBuilder::Filler("LIST", 7), WavBuilder::FmtChunk(WavDescription()) }), 16 },
        { "records", stereo.BeforeData({ WavBuilder::Filler("PAD ", 9), Smpl(2, 3), Inst() }), 16 },
        { "two-smpl", stereo.BeforeData({ Smpl(2, 5), Smpl(1, 0) }), 16 },
        { "fmt-40", stereo.FmtSize(40), 16 },
        // Sizes that lie.
        { "data-longer-than-file", stereo.DataSize(4000), 16 },
        { "data-just-under-2-gib", stereo.DataSize(0x7FFFFFFFu), 16 },
        { "data-2-gib", stereo.DataSize(0x80000000u), 16 },
        { "data-odd-size", stereo.DataSize(63), 16 },
        { "data-empty", stereo, 0 },
        // Streamed through a pipe: "data" runs to the end of the file.
        { "streamed", stereo.DataSize(0xFFFFFFFFu), 64 },
        { "streamed-after-list",
          stereo.Bits(24).BeforeData({ WavBuilder::Filler("LIST", 26) }).DataSize(0xFFFFFFFFu), 63 },
        { "streamed-empty", stereo.DataSize(0xFFFFFFFFu), 0 },
        { "data-size-0-with-samples", stereo.DataSize(0), 16 },
        { "pad-beyond-file", stereo.BeforeData({ { "PAD ", { 1, 2, 3, 4 }, 0xFFFFFFF0u } }), 16 },
        { "smpl-loops-beyond-file", stereo.BeforeData({ Smpl(1, 0, 1000, 0) }), 16 },
        { "smpl-data-beyond-file", stereo.BeforeData({ Smpl(0, 2, 0, 0x7FFFFFFFu) }), 16 },
        { "chunk-near-4-gib", stereo.BeforeData({ { "JUNK", { 0, 0, 0, 0 }, 0xFFFFFFFEu } }), 16 },
        { "fmt-14", stereo.FmtSize(14), 16 },
        // Formats the reader refuses.
        { "three-channels", stereo.Channels(3).Align(6), 16 },
        { "block-align-0", stereo.Align(0), 16 },
        { "block-align-under-a-frame", stereo.Align(3), 16 },
        { "block-align-not-a-container-per-channel", stereo.Align(5), 16 },
        { "pcm12", stereo.Bits(12).Align(4), 16 },
        { "float16", stereo.Tag(WAVE_FORMAT_IEEE_FLOAT), 16 },
        { "ext-guid-not-standard", [&] { WavDescription s = ext; s.standardGuid = false; return s; }(), 16 },
        { "ext-adpcm", ext.SubFormat(2), 16 },
        { "sample-rate-0", stereo.Rate(0), 16 },
        // Sample rates the encoder takes as they are, resamples or refuses.
        { "rate-8000-mono", WavDescription().Rate(8000), 64 },
        { "rate-48000-5000", WavDescription().Rate(48000), 5000 },
        { "rate-192000", stereo.Bits(24).Rate(192000), 64 },
        { "rate-1", stereo.Rate(1), 16 },
        { "rate-largest-int", stereo.Rate(0x7FFFFFFFu), 16 },
        { "rate-beyond-int", stereo.Rate(0x80000000u), 16 },
    };

    // Every bitrate with every quality.
    const int kSettingsPairs = ConversionSettings::kBitrateCount * ConversionSettings::kQualityCount;
    int nSeed = 0;
    for (const Seed& seed : seeds) {
        std::vector<BYTE> bytes = WavBuilder::Build(WithSamples(seed.desc, seed.frames));
        if (bSettingsByte)
            bytes.insert(bytes.begin(), static_cast<BYTE>(nSeed++ % kSettingsPairs));
        const std::string path = dir + "/" + seed.name + ".wav";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
