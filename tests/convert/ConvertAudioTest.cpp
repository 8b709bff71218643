// What the worker's MP3 files hold. For 16-bit input they equal what Debian's
// lame command line writes with the same bitrate and quality, byte for byte
// but for the ReplayGain field and the CRC of the tag frame (the command line
// computes ReplayGain, the library call does not); so do they for a WAV that
// ffmpeg streams through a pipe. Every other sample format of the same
// signal decodes (mpg123) to the level of the 16-bit encoding, and the file
// that ALSA's arecord writes in S24_LE to the level its header gives. Files at sample rates far
// below the usual, and files with a damaged chunk they do not need, decode
// to their whole length.
#include "support/ConvertRunner.h"
#include "ConvertTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The offsets of the bytes that may differ: in the LAME extension that
// follows the 120 bytes of the "Info"/"Xing" header in the first frame, the
// radio ReplayGain (offsets 15-16) and the tag's CRC (34-35). None when the
// first frame holds no tag.
std::vector<size_t> TagBytesToIgnore(const std::vector<BYTE>& mp3)
{
    for (size_t i = 4; i + 4 <= std::min<size_t>(mp3.size(), 64); ++i) {
        if (std::memcmp(&mp3[i], "Info", 4) == 0 || std::memcmp(&mp3[i], "Xing", 4) == 0) {
            const size_t ext = i + 120;
            return { ext + 15, ext + 16, ext + 34, ext + 35 };
        }
    }
    return {};
}

// Compares our MP3 with the lame command line's, but for the tag bytes that
// may differ. A frame too small for the tag (56k) carries none; all then compares.
void ExpectSameAsLame(const std::string& ourPath, const std::string& lamePath)
{
    std::vector<BYTE> ours = ReadBytes(ourPath);
    std::vector<BYTE> theirs = ReadBytes(lamePath);
    ASSERT_FALSE(theirs.empty()) << lamePath;
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t i : TagBytesToIgnore(theirs))
        ours[i] = theirs[i] = 0;
    const auto mismatch = std::mismatch(ours.begin(), ours.end(), theirs.begin());
    EXPECT_TRUE(mismatch.first == ours.end()) << "first difference at byte " << (mismatch.first - ours.begin());
}

// Runs the lame command line over a WAV file with our bitrate and quality.
void RunLame(const std::string& wav, const std::string& mp3, int nBitrate, int nQuality)
{
    const std::string command = "lame --quiet -b " + std::to_string(nBitrate) + " -q " + std::to_string(nQuality)
                              + " '" + wav + "' '" + mp3 + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

struct CliRow
{
    WORD channels;
    int bitrateIndex;   // the window's combo indices
    int qualityIndex;
};

TEST(ConvertAudio, SixteenBitInputGivesTheLameCommandLinesMp3)
{
    ASSERT_TRUE(HaveTool("lame")) << "the lame command line is missing: run scripts/install-deps";
    const CliRow rows[] = {
        { 1, 3, 2 },   // 128k, magas
        { 2, 3, 2 },
        { 2, 0, 0 },   // 56k, alacsony
        { 1, 5, 1 },   // 256k, közepes
    };
    WavBuilder wav;
    for (const CliRow& row : rows) {
        int nBitrateIndex = row.bitrateIndex;
        int nQualityIndex = row.qualityIndex;
        const int nBitrate = ConversionSettings::BitrateFromIndex(nBitrateIndex);
        const int nQuality = ConversionSettings::QualityFromIndex(nQualityIndex);
        const std::string name = std::to_string(row.channels) + "ch-" + std::to_string(nBitrate) + "k-q"
                               + std::to_string(nQuality);
        SCOPED_TRACE(name);
        const std::string path = wav.Write(name + ".wav", Pcm16(row.channels, 2 * 44100));
        const std::string reference = wav.Dir() + "/" + name + "-lame.mp3";
        RunLame(path, reference, nBitrate, nQuality);

        ConvertRunner runner;
        runner.SetRows({ path });
        runner.Run(row.bitrateIndex, row.qualityIndex);
        ASSERT_EQ(runner.Status(0), kDone);
        ExpectSameAsLame(wav.Dir() + "/" + name + ".mp3", reference);
    }
}

DWORD DwordAt(const std::vector<BYTE>& bytes, size_t nOffset)
{
    return bytes[nOffset] | bytes[nOffset + 1] << 8 | bytes[nOffset + 2] << 16 | DWORD{ bytes[nOffset + 3] } << 24;
}

// ffmpeg writing to a pipe cannot go back to fill in the sizes: RIFF and
// "data" stay 0xFFFFFFFF, and a LIST chunk comes before "data".
TEST(ConvertAudio, WavStreamedByFfmpegGivesTheLameCommandLinesMp3)
{
    ASSERT_TRUE(HaveTool("ffmpeg")) << "ffmpeg is missing: run scripts/install-deps";
    ASSERT_TRUE(HaveTool("lame")) << "the lame command line is missing: run scripts/install-deps";
    WavBuilder wav;
    for (WORD channels : { 1, 2 }) {
        const std::string name = "piped" + std::to_string(channels);
        SCOPED_TRACE(name);
        // Frames that end in a partial block of the worker's 2048.
        const std::string source = wav.Write(name + "-source.wav", Pcm16(channels, 3 * 44100 + 1001));
        const std::string path = wav.Dir() + "/" + name + ".wav";
        const std::string command = "ffmpeg -nostdin -v error -i '" + source + "' -c:a pcm_s16le -f wav - | cat > '"
                                  + path + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::vector<BYTE> bytes = ReadBytes(path);
        const auto data = std::search(bytes.begin(), bytes.end(), std::begin("data"), std::end("data") - 1);
        ASSERT_NE(data, bytes.end());
        ASSERT_EQ(DwordAt(bytes, 4), 0xFFFFFFFFu);
        ASSERT_EQ(DwordAt(bytes, static_cast<size_t>(data - bytes.begin()) + 4), 0xFFFFFFFFu);

        const std::string reference = wav.Dir() + "/" + name + "-lame.mp3";
        RunLame(path, reference, 128, 2);
        ConvertRunner runner;
        runner.SetRows({ path });
        runner.Run(3, 2);   // 128k, magas
        ASSERT_EQ(runner.Status(0), kDone);
        ExpectSameAsLame(wav.Dir() + "/" + name + ".mp3", reference);
    }
}

// The level of the decoded MP3 in dB of 16-bit full scale, over its middle
// (away from the encoder's delay and padding).
double DecodedLevel(const std::string& mp3)
{
    std::vector<std::int16_t> samples;
    FILE* pipe = ::popen(("mpg123 -q -s '" + mp3 + "' 2>/dev/null").c_str(), "r");
    if (!pipe)
        return -999.0;
    std::int16_t block[4096];
    size_t n;
    while ((n = std::fread(block, sizeof block[0], std::size(block), pipe)) > 0)
        samples.insert(samples.end(), block, block + n);
    ::pclose(pipe);
    if (samples.size() < 40000)
        return -999.0;
    double sum = 0.0;
    for (size_t i = 10000; i < samples.size() - 10000; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    const double rms = std::sqrt(sum / static_cast<double>(samples.size() - 20000));
    return 20.0 * std::log10(rms / 32768.0);
}

// The test signal of the level tests: one second of stereo, a sine at half
// scale (1 kHz left, 2 kHz right).
const WavSignal kLevelSignal{ 44100, 1000.0, 0.5 };

// Converts the files in one run; each must end "Kész." and decode to the
// level of the first, a 16-bit file of kLevelSignal, give or take the
// file's offset in dB (none: 0 for every file).
void ExpectLevelOfTheFirst(const std::vector<std::string>& paths, const std::vector<std::string>& names,
                           const std::vector<double>& offsets = {})
{
    ConvertRunner runner;
    runner.SetRows(paths);
    runner.Run();

    // A sine at half scale: 20 log10(0.5 / sqrt 2).
    const double expected = 20.0 * std::log10(0.5 / std::sqrt(2.0));
    const double reference = DecodedLevel(Mp3Of(paths[0]));
    EXPECT_NEAR(reference, expected, 0.5);
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(names[i]);
        ASSERT_EQ(runner.Status(static_cast<int>(i)), kDone);
        EXPECT_NEAR(DecodedLevel(Mp3Of(paths[i])), reference + (offsets.empty() ? 0.0 : offsets[i]), 0.5);
    }
}

struct FormatRow
{
    const char* what;
    WavDescription format;
};

TEST(ConvertAudio, EverySampleFormatReachesTheLevelOfSixteenBits)
{
    ASSERT_TRUE(HaveTool("mpg123")) << "mpg123 is missing: run scripts/install-deps";
    const WavDescription stereo = WavDescription().Channels(2);
    const WavDescription ext = stereo.Tag(WAVE_FORMAT_EXTENSIBLE);
    const FormatRow rows[] = {
        { "16-bit PCM", stereo },   // the reference, first
        { "8-bit PCM", stereo.Bits(8) },
        { "24-bit PCM", stereo.Bits(24) },
        { "32-bit PCM", stereo.Bits(32) },
        { "32-bit float", stereo.Tag(WAVE_FORMAT_IEEE_FLOAT).Bits(32) },
        { "24-bit PCM in 4-byte containers", stereo.Bits(24).Container(4) },
        { "16-bit PCM in 4-byte containers", stereo.Container(4) },
        { "extensible 16-bit PCM", ext },
        { "extensible 24-bit PCM", ext.Bits(24) },
        { "extensible 24 valid bits in 32", ext.Bits(32).ValidBits(24) },
        { "extensible 24-bit PCM in 4-byte containers", ext.Bits(24).Container(4) },
        { "extensible float", ext.SubFormat(WAVE_FORMAT_IEEE_FLOAT).Bits(32) },
    };
    WavBuilder wav;
    std::vector<std::string> paths;
    std::vector<std::string> names;
    for (const FormatRow& row : rows) {
        const WavDescription desc = WavBuilder::WithSine(row.format, kLevelSignal);
        paths.push_back(wav.Write("f" + std::to_string(paths.size()) + ".wav", desc));
        names.push_back(row.what);
    }
    ExpectLevelOfTheFirst(paths, names);
}

// arecord -f S24_LE records 24-bit values, each in the low three bytes of a
// 4-byte container, and writes format tag 1 with block align 8; its header
// says 24 bits per sample up to alsa-utils 1.2.8 (Debian 12), 32 from 1.2.14
// (Debian 13). The file is read as its header says, as ffmpeg reads it: 24
// bits in their container's low bytes reach the level of 16 bits; 32-bit
// samples holding those values are 2^8 times smaller, 48 dB quieter. It
// records here without a sound card: ALSA's file plugin over its null
// device takes the samples from a raw file, S24_LE data of the level signal,
// and arecord writes the WAV.
TEST(ConvertAudio, FileArecordWritesInS24LeReachesTheLevelItsHeaderGives)
{
    ASSERT_TRUE(HaveTool("mpg123")) << "mpg123 is missing: run scripts/install-deps";
    ASSERT_TRUE(HaveTool("arecord")) << "arecord is missing: run scripts/install-deps";
    WavBuilder wav;
    const WavDescription s24le = WavDescription().Channels(2).Bits(24).Container(4);
    const std::string raw = wav.WriteBytes("s24le.raw", WavBuilder::Sine(s24le, kLevelSignal));
    const std::string config = wav.Dir() + "/alsa.conf";
    WriteText(config, "pcm.fromfile {\n  type file\n  slave.pcm { type null }\n  file \"/dev/null\"\n"
                      "  infile \"" + raw + "\"\n  format \"raw\"\n}\n");
    const std::string recorded = wav.Dir() + "/arecord.wav";
    const std::string command = "ALSA_CONFIG_PATH='" + config + "' arecord -q -D fromfile -f S24_LE -c 2 -r 44100 -s "
                              + std::to_string(kLevelSignal.frames) + " '" + recorded + "' </dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<BYTE> header = ReadBytes(recorded);
    ASSERT_GE(header.size(), 36u);
    ASSERT_EQ(header[20] | header[21] << 8, WAVE_FORMAT_PCM);
    ASSERT_EQ(header[32] | header[33] << 8, 8) << "block align";
    const int nBits = header[34] | header[35] << 8;
    ASSERT_TRUE(nBits == 24 || nBits == 32) << nBits << " bits per sample";

    const std::string reference =
        wav.Write("reference.wav", WavBuilder::WithSine(WavDescription().Channels(2), kLevelSignal));
    const double offset = 20.0 * std::log10(std::ldexp(1.0, 24 - nBits));
    ExpectLevelOfTheFirst({ reference, recorded }, { "16-bit reference", "arecord -f S24_LE" }, { 0.0, offset });
}

// LAME raises a sample rate far below the usual ones to 8000 Hz, its lowest
// MP3 rate, so one block of frames becomes up to eight times as many
// samples (at 1000 Hz) as at an unchanged rate. Files longer than a block at
// such rates convert, and their MP3 lasts as long as the WAV (mpg123 drops
// the encoder's delay and padding as the tag frame gives them).
TEST(ConvertAudio, LowSampleRatesConvertToTheWholeLength)
{
    ASSERT_TRUE(HaveTool("mpg123")) << "mpg123 is missing: run scripts/install-deps";
    struct RateRow
    {
        DWORD rate;
        WORD channels;
        int frames;
    };
    const RateRow rows[] = {
        { 1000, 1, 3 * 2048 + 100 }, { 1000, 2, 3 * 2048 + 100 }, { 1700, 1, 5000 }, { 1700, 2, 5000 },
        { 100, 1, 2048 + 1 },
    };
    WavBuilder wav;
    std::vector<std::string> paths;
    for (const RateRow& row : rows) {
        const WavDescription desc = WavDescription().Channels(row.channels).Rate(row.rate);
        paths.push_back(wav.Write("r" + std::to_string(paths.size()) + ".wav",
                                  WavBuilder::WithSine(desc, WavSignal{ row.frames, row.rate / 10.0, 0.5 })));
    }
    ConvertRunner runner;
    runner.SetRows(paths);
    runner.Run();
    const long long kMp3Rate = 8000;
    for (size_t i = 0; i < paths.size(); ++i) {
        const RateRow& row = rows[i];
        SCOPED_TRACE(testing::Message() << row.rate << " Hz, " << row.channels << " channel(s)");
        ASSERT_EQ(runner.Status(static_cast<int>(i)), kDone);
        const long long expected = row.frames * kMp3Rate / row.rate;
        EXPECT_NEAR(DecodedFrames(Mp3Of(paths[i])), expected, 576) << "one MP3 frame at 8000 Hz is 576 samples";
    }
}

// A "smpl" chunk of 0 bytes before the samples (as an audio-tagging
// library's test file has it) is damaged but not needed: the file converts
// whole, as ffmpeg and sox read it.
TEST(ConvertAudio, ADamagedSamplerChunkBeforeTheSamplesLeavesThemWhole)
{
    ASSERT_TRUE(HaveTool("mpg123")) << "mpg123 is missing: run scripts/install-deps";
    WavBuilder wav;
    const WavDescription desc = WavDescription().BeforeData({ { "smpl", {}, std::nullopt } });
    const std::string path = wav.Write("smpl.wav", WavBuilder::WithSine(desc, WavSignal{ 2240, 1000.0, 0.5 }));
    EXPECT_EQ(ConvertAlone(path), kDone);
    EXPECT_EQ(DecodedFrames(Mp3Of(path)), 2240);
}

} // namespace
