// The conversion of one file on its own, with no window and no worker
// thread, as the conversion fuzzer drives it: what it reports goes to the
// caller's functions (the percentages, and LAME's error reports, which
// must never wait for a message box), it leaves no encoder behind, and it
// uses the reader, encoder pointer and buffers it is handed.
#include "ConvertTestUtil.h"
#include "FaultInjection.h"

#include "convert/CFileConversion.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

std::vector<std::string> g_reports;

void KeepReport(const char* pszFormat, va_list args)
{
    CString strReport;
    strReport.FormatV(pszFormat, args);
    g_reports.push_back(strReport.str());
}

struct FileRow
{
    const char* what;
    void (*arm)();
    UINT outcome;
    std::vector<int> percents;
    std::vector<std::string> reports;
    std::vector<std::string> folder;
};

} // namespace

TEST(FileConversion, ReportsToTheCallersFunctionsWithoutAWindow)
{
    const FileRow rows[] = {
        { "converted", [] {}, IDS_DONE, { 40, 81 }, {}, { "in.mp3", "in.wav" } },
        { "parameters refused", [] { FaultInjection::FailInitParams(); }, IDS_ERR_ENCODER, {},
          { "lame_init_params: 44100 Hz, 192 kbit/s refused\n" }, { "in.wav" } },
        { "encode call fails", [] { FaultInjection::FailEncodeFromCall(2); }, IDS_ERR_ENCODER, { 40 }, {},
          { "in.wav" } },
    };
    CWaveFile waveFile;   // one reader for every file, as a run has
    const std::unique_ptr<float[]> pSamples(new float[CFileConversion::SAMPLE_BUFFER_SIZE]);
    const std::unique_ptr<BYTE[]> pMp3Buffer(new BYTE[CFileConversion::MP3_BUFFER_SIZE]);
    for (const FileRow& row : rows) {
        SCOPED_TRACE(row.what);
        WavBuilder wav;
        const std::string path = wav.Write("in.wav", Pcm16(2, 5000));
        lame_global_flags* pEncoder = nullptr;
        const std::atomic<int> bAbandon{ 0 };
        const ConversionSettings settings{ 192, 2 };
        g_reports.clear();
        std::vector<int> percents;

        CFileConversion conversion(waveFile, pEncoder, settings, bAbandon, KeepReport);
        row.arm();
        ASSERT_TRUE(conversion.Open(path.c_str()));
        const UINT nOutcome = conversion.Convert(pSamples.get(), pMp3Buffer.get(),
                                                 [&](int nPercent) { percents.push_back(nPercent); });
        FaultInjection::Reset();

        EXPECT_EQ(nOutcome, row.outcome);
        EXPECT_EQ(percents, row.percents);
        EXPECT_EQ(g_reports, row.reports);
        EXPECT_EQ(pEncoder, nullptr);
        EXPECT_EQ(FolderEntries(wav.Dir()), row.folder);
    }
}
