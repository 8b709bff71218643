// kavro-bench: the headless conversion driver and the worker's benchmark.
//
//   kavro-bench run [--bitrate-index I] [--quality-index Q] FILE...
//     converts the files in one run, as the main window would, and prints a
//     line per row: row index, the status texts in order joined by "|", and
//     the MP3 path, tab-separated.
//   kavro-bench compare [--seconds S] [--runs N]
//     times the worker against a plain libmp3lame loop on the same WAV file
//     and prints the medians, their ratio, the longest time one worker
//     message kept the user-interface thread busy, and what putting the MP3
//     on the disk costs (syncing it, naming it, syncing its folder).
//
// The conversion itself is CConvertThread's; this file only drives it.
#include "BenchApplication.h"

#include "convert/CConvertThread.h"
#include "convert/ConversionSettings.h"
#include "support/ConvertRunner.h"
#include "support/StatusTexts.h"
#include "support/TestFiles.h"

#include <QTemporaryDir>

#include <lame/lame.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

const char kUsage[] =
    "usage: kavro-bench run [--bitrate-index I] [--quality-index Q] FILE...\n"
    "       kavro-bench compare [--seconds S] [--runs N]\n"
    "  I: 0..5 for 56k, 64k, 112k, 128k, 192k, 256k (default 4)\n"
    "  Q: 0..2 for alacsony, közepes, magas (default 2)\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

// Reads the integer after an option; FALSE when it is missing or not a number.
BOOL ParseInt(int argc, char** argv, int& i, int& nValue)
{
    if (i + 1 >= argc)
        return FALSE;
    char* pEnd = nullptr;
    const long nParsed = std::strtol(argv[++i], &pEnd, 10);
    if (*pEnd != '\0' || pEnd == argv[i] || nParsed < -1000000 || nParsed > 1000000)
        return FALSE;
    nValue = static_cast<int>(nParsed);
    return TRUE;
}

int Run(int argc, char** argv)
{
    int nBitrateIndex = ConversionSettings::kDefaultBitrateIndex;
    int nQualityIndex = ConversionSettings::kDefaultQualityIndex;
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--bitrate-index") {
            if (!ParseInt(argc, argv, i, nBitrateIndex) || nBitrateIndex < -1
                || nBitrateIndex >= ConversionSettings::kBitrateCount)
                return Usage();
        } else if (arg == "--quality-index") {
            if (!ParseInt(argc, argv, i, nQualityIndex) || nQualityIndex < -1
                || nQualityIndex >= ConversionSettings::kQualityCount)
                return Usage();
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty())
        return Usage();

    ConvertRunner conversion;
    conversion.SetRows(files);
    if (!conversion.Run(nBitrateIndex, nQualityIndex)) {
        std::fputs("kavro-bench: the worker thread could not be started\n", stderr);
        return 1;
    }
    for (const std::string& message : conversion.Messages())
        std::fprintf(stderr, "kavro-bench: %s\n", message.c_str());
    for (size_t i = 0; i < files.size(); ++i) {
        std::string texts;
        for (const std::string& text : conversion.Shown(static_cast<int>(i)))
            texts += (texts.empty() ? "" : "|") + text;
        std::printf("%zu\t%s\t%s\n", i, texts.c_str(), CConvertThread::GetOutputPath(files[i].c_str()).str().c_str());
    }
    return 0;
}

// A stereo 44.1 kHz 16-bit WAV file of nSeconds: a few tones and a little
// noise in each channel, so that the encoder has some work to do.
BOOL WriteTestWave(const std::string& path, int nSeconds)
{
    const std::uint32_t nRate = 44100;
    const std::uint32_t nFrames = nRate * static_cast<std::uint32_t>(nSeconds);
    const std::uint32_t nDataBytes = nFrames * 4;
    FILE* pFile = std::fopen(path.c_str(), "wb");
    if (!pFile)
        return FALSE;
    auto put32 = [pFile](std::uint32_t v) { const std::uint8_t b[4] = { std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24) }; std::fwrite(b, 1, 4, pFile); };
    auto put16 = [pFile](std::uint16_t v) { const std::uint8_t b[2] = { std::uint8_t(v), std::uint8_t(v >> 8) }; std::fwrite(b, 1, 2, pFile); };
    std::fwrite("RIFF", 1, 4, pFile);
    put32(36 + nDataBytes);
    std::fwrite("WAVEfmt ", 1, 8, pFile);
    put32(16);
    put16(1);            // PCM
    put16(2);
    put32(nRate);
    put32(nRate * 4);
    put16(4);
    put16(16);
    std::fwrite("data", 1, 4, pFile);
    put32(nDataBytes);

    std::uint32_t nNoise = 12345;
    std::vector<std::uint8_t> block;
    for (std::uint32_t i = 0; i < nFrames; ++i) {
        const double t = static_cast<double>(i) / nRate;
        for (int c = 0; c < 2; ++c) {
            nNoise = nNoise * 1664525u + 1013904223u;
            const double noise = (static_cast<double>(nNoise >> 8) / (1 << 24) - 0.5) * 0.05;
            const double v = 0.25 * std::sin(2 * M_PI * (220.0 + 110.0 * c) * t)
                           + 0.15 * std::sin(2 * M_PI * 1760.0 * t + c) + 0.1 * std::sin(2 * M_PI * 5000.0 * t) + noise;
            const auto s = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
            block.push_back(static_cast<std::uint8_t>(s));
            block.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
        }
        if (block.size() >= 65536) {
            std::fwrite(block.data(), 1, block.size(), pFile);
            block.clear();
        }
    }
    std::fwrite(block.data(), 1, block.size(), pFile);
    return std::fclose(pFile) == 0;
}

// The baseline: the same file encoded with the same settings by a plain
// libmp3lame loop, the whole file read first, 2048 frames per call.
BOOL EncodeDirectly(const std::string& wavPath, const std::string& mp3Path, int nBitrate, int nQuality)
{
    const std::vector<BYTE> bytes = ReadBytes(wavPath);
    if (bytes.size() < 44)
        return FALSE;
    const size_t nFrames = (bytes.size() - 44) / 4;   // the header WriteTestWave writes
    std::vector<short> samples(nFrames * 2);
    std::memcpy(samples.data(), bytes.data() + 44, nFrames * 4);

    lame_global_flags* pEncoder = lame_init();
    lame_set_num_channels(pEncoder, 2);
    lame_set_in_samplerate(pEncoder, 44100);
    lame_set_brate(pEncoder, nBitrate);
    lame_set_quality(pEncoder, nQuality);
    if (lame_init_params(pEncoder) < 0) {
        lame_close(pEncoder);
        return FALSE;
    }
    FILE* pOut = std::fopen(mp3Path.c_str(), "wb+");
    if (!pOut) {
        lame_close(pEncoder);
        return FALSE;
    }
    std::vector<unsigned char> mp3(9760);
    BOOL bOk = TRUE;
    for (size_t nDone = 0; nDone < nFrames && bOk; nDone += 2048) {
        const int nBlock = static_cast<int>(std::min<size_t>(2048, nFrames - nDone));
        const int nBytes = lame_encode_buffer_interleaved(pEncoder, samples.data() + 2 * nDone, nBlock, mp3.data(),
                                                          static_cast<int>(mp3.size()));
        bOk = nBytes >= 0 && std::fwrite(mp3.data(), 1, static_cast<size_t>(nBytes), pOut) == static_cast<size_t>(nBytes);
    }
    const int nBytes = lame_encode_flush(pEncoder, mp3.data(), static_cast<int>(mp3.size()));
    bOk = bOk && nBytes >= 0 && std::fwrite(mp3.data(), 1, static_cast<size_t>(nBytes), pOut) == static_cast<size_t>(nBytes);
    lame_mp3_tags_fid(pEncoder, pOut);
    lame_close(pEncoder);
    return std::fclose(pOut) == 0 && bOk;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// What putting an MP3 on the disk costs, as the worker does for each one
// (on a thread of its own, while it encodes the next file): the bytes
// written afresh are synced, the file is named and its folder synced.
// nRuns times; the median in milliseconds.
double SyncTimeMs(const std::vector<std::uint8_t>& mp3, const std::string& dir, int nRuns)
{
    const std::string written = dir + "/written.mp3";
    const std::string named = dir + "/named.mp3";
    const int nFolder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<double> times;
    for (int i = 0; i < nRuns && nFolder >= 0; ++i) {
        FILE* pFile = std::fopen(written.c_str(), "wb");
        if (!pFile)
            break;
        std::fwrite(mp3.data(), 1, mp3.size(), pFile);
        std::fflush(pFile);
        const auto start = std::chrono::steady_clock::now();
        ::fsync(::fileno(pFile));
        std::fclose(pFile);
        std::rename(written.c_str(), named.c_str());
        ::fsync(nFolder);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        std::remove(named.c_str());
    }
    if (nFolder >= 0)
        ::close(nFolder);
    return times.empty() ? -1.0 : Median(times);
}

int Compare(BenchApplication& app, int argc, char** argv)
{
    int nSeconds = 180;
    int nRuns = 5;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds") {
            if (!ParseInt(argc, argv, i, nSeconds) || nSeconds < 1 || nSeconds > 3600)
                return Usage();
        } else if (arg == "--runs") {
            if (!ParseInt(argc, argv, i, nRuns) || nRuns < 1 || nRuns > 100)
                return Usage();
        } else {
            return Usage();
        }
    }

    QTemporaryDir dir;
    const std::string wavPath = dir.path().toStdString() + "/bench.wav";
    const std::string ourMp3 = dir.path().toStdString() + "/bench.mp3";
    const std::string directMp3 = dir.path().toStdString() + "/direct.mp3";
    if (!dir.isValid() || !WriteTestWave(wavPath, nSeconds)) {
        std::fputs("kavro-bench: cannot write the test WAV file\n", stderr);
        return 1;
    }

    // The window's defaults: 192 kbit/s and "magas" (quality 2).
    int nBitrateIndex = ConversionSettings::kDefaultBitrateIndex;
    int nQualityIndex = ConversionSettings::kDefaultQualityIndex;
    const int nBitrate = ConversionSettings::BitrateFromIndex(nBitrateIndex);
    const int nQuality = ConversionSettings::QualityFromIndex(nQualityIndex);

    // One untimed second through both first, so that neither pays for
    // loading code and data the other then finds warm.
    const std::string warmWav = dir.path().toStdString() + "/warm.wav";
    ConvertRunner conversion;
    conversion.SetRows({ warmWav });
    if (!WriteTestWave(warmWav, 1) || !conversion.Run(nBitrateIndex, nQualityIndex)
        || !EncodeDirectly(warmWav, directMp3, nBitrate, nQuality)) {
        std::fputs("kavro-bench: the warm-up run failed\n", stderr);
        return 1;
    }

    conversion.SetRows({ wavPath });
    std::vector<double> ours;
    std::vector<double> direct;
    app.ResetCallTimes();
    using Clock = std::chrono::steady_clock;
    for (int i = 0; i < nRuns; ++i) {
        const Clock::time_point start = Clock::now();
        conversion.ClearShown();
        conversion.Run(nBitrateIndex, nQualityIndex);
        ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        const std::vector<std::string> shown = conversion.Shown(0);
        if (shown.empty() || shown.back() != kDone) {
            std::fprintf(stderr, "kavro-bench: the worker did not convert the file (%s)\n",
                         shown.empty() ? "no status" : shown.back().c_str());
            return 1;
        }

        const Clock::time_point directStart = Clock::now();
        if (!EncodeDirectly(wavPath, directMp3, nBitrate, nQuality)) {
            std::fputs("kavro-bench: the direct libmp3lame loop failed\n", stderr);
            return 1;
        }
        direct.push_back(std::chrono::duration<double>(Clock::now() - directStart).count());
    }

    const double oursMedian = Median(ours);
    const double directMedian = Median(direct);
    std::printf("input: %d s of stereo 44.1 kHz 16-bit PCM; %d kbit/s, quality %d; %d runs each, alternating\n",
                nSeconds, nBitrate, nQuality, nRuns);
    std::printf("worker (CConvertThread)      median %.3f s\n", oursMedian);
    std::printf("direct libmp3lame loop       median %.3f s\n", directMedian);
    std::printf("ratio worker / direct        %.3f\n", oursMedian / directMedian);
    std::printf("longest user-interface stall by one worker message: %.3f ms wall clock, %.3f ms processor"
                " (%lld messages)\n",
                static_cast<double>(app.LongestCallNs()) / 1e6, static_cast<double>(app.LongestCallCpuNs()) / 1e6,
                static_cast<long long>(app.CallCount()));
    const std::vector<BYTE> mp3 = ReadBytes(ourMp3);
    std::printf("MP3 files identical: %s\n", mp3 == ReadBytes(directMp3) ? "yes" : "no");
    std::printf("putting the worker's MP3 (%zu bytes) on the disk (sync, name, sync the folder): median %.1f ms\n",
                mp3.size(), SyncTimeMs(mp3, dir.path().toStdString(), nRuns));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchApplication app(argc, argv);
    if (argc < 2)
        return Usage();
    const std::string command = argv[1];
    if (command == "run")
        return Run(argc, argv);
    if (command == "compare")
        return Compare(app, argc, argv);
    return Usage();
}
