// What the worker's MP3 files hold. For 16-bit input they equal what Debian's
// lame command line writes with the same bitrate and quality, byte for byte
// but for the ReplayGain field and the CRC of the tag frame (the command line
// computes ReplayGain, the library call does not). Every other sample format
// of the same signal decodes (mpg123) to the level of the 16-bit encoding.
#include "ConvertRunner.h"
#include "ConvertTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool HaveTool(const char* pszName)
{
    return std::system((std::string("command -v ") + pszName + " >/dev/null 2>&1").c_str()) == 0;
}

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
        const std::string command = "lame --quiet -b " + std::to_string(nBitrate) + " -q " + std::to_string(nQuality)
                                  + " '" + path + "' '" + reference + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;

        ConvertRunner runner;
        runner.SetRows({ path });
        runner.Run(row.bitrateIndex, row.qualityIndex);
        ASSERT_EQ(runner.Status(0), kDone);

        std::vector<BYTE> ours = ReadBytes(wav.Dir() + "/" + name + ".mp3");
        std::vector<BYTE> theirs = ReadBytes(reference);
        ASSERT_EQ(ours.size(), theirs.size());
        // A frame too small for the tag (56k here) carries none; all then compares.
        for (size_t i : TagBytesToIgnore(theirs))
            ours[i] = theirs[i] = 0;
        const auto mismatch = std::mismatch(ours.begin(), ours.end(), theirs.begin());
        EXPECT_TRUE(mismatch.first == ours.end()) << "first difference at byte " << (mismatch.first - ours.begin());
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

struct FormatRow
{
    const char* what;
    WORD formatTag;
    WORD subFormat;
    WORD bits;
    WORD validBits;
};

TEST(ConvertAudio, EverySampleFormatReachesTheLevelOfSixteenBits)
{
    ASSERT_TRUE(HaveTool("mpg123")) << "mpg123 is missing: run scripts/install-deps";
    const FormatRow rows[] = {
        { "16-bit PCM", WAVE_FORMAT_PCM, WAVE_FORMAT_PCM, 16, 0 },   // the reference, first
        { "8-bit PCM", WAVE_FORMAT_PCM, WAVE_FORMAT_PCM, 8, 0 },
        { "24-bit PCM", WAVE_FORMAT_PCM, WAVE_FORMAT_PCM, 24, 0 },
        { "32-bit PCM", WAVE_FORMAT_PCM, WAVE_FORMAT_PCM, 32, 0 },
        { "32-bit float", WAVE_FORMAT_IEEE_FLOAT, WAVE_FORMAT_IEEE_FLOAT, 32, 0 },
        { "extensible 16-bit PCM", WAVE_FORMAT_EXTENSIBLE, WAVE_FORMAT_PCM, 16, 0 },
        { "extensible 24-bit PCM", WAVE_FORMAT_EXTENSIBLE, WAVE_FORMAT_PCM, 24, 0 },
        { "extensible 24 valid bits in 32", WAVE_FORMAT_EXTENSIBLE, WAVE_FORMAT_PCM, 32, 24 },
        { "extensible float", WAVE_FORMAT_EXTENSIBLE, WAVE_FORMAT_IEEE_FLOAT, 32, 0 },
    };
    WavBuilder wav;
    std::vector<std::string> paths;
    for (const FormatRow& row : rows) {
        WavDescription desc;
        desc.formatTag = row.formatTag;
        desc.subFormat = row.subFormat;
        desc.bitsPerSample = row.bits;
        desc.validBits = row.validBits;
        desc.channels = 2;
        desc = WavBuilder::WithSine(desc, WavSignal{ 44100, 1000.0, 0.5 });
        paths.push_back(wav.Write("f" + std::to_string(paths.size()) + ".wav", desc));
    }
    ConvertRunner runner;
    runner.SetRows(paths);
    runner.Run();

    // A sine at half scale: 20 log10(0.5 / sqrt 2).
    const double expected = 20.0 * std::log10(0.5 / std::sqrt(2.0));
    const double reference = DecodedLevel(CConvertThread::GetOutputPath(paths[0].c_str()).str());
    EXPECT_NEAR(reference, expected, 0.5);
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(rows[i].what);
        ASSERT_EQ(runner.Status(static_cast<int>(i)), kDone);
        EXPECT_NEAR(DecodedLevel(CConvertThread::GetOutputPath(paths[i].c_str()).str()), reference, 0.5);
    }
}

} // namespace
