// The settings of one conversion run, as the main window hands them to the
// worker: the bitrate in kbit/s and the LAME quality number (0 best, 9 worst).
#pragma once

#include <iterator>

struct ConversionSettings
{
    int nBitrate;
    int nQuality;

    // The window's bitrate and quality combo boxes list their tables in
    // this order ("56k" ... "256k"; "alacsony", "közepes", "magas"); a new
    // window starts at the defaults, "192k" and "magas".
    static constexpr int kBitrates[] = { 56, 64, 112, 128, 192, 256 };
    static constexpr int kQualities[] = { 7, 5, 2 };
    static constexpr int kBitrateCount = static_cast<int>(std::size(kBitrates));
    static constexpr int kQualityCount = static_cast<int>(std::size(kQualities));
    static constexpr int kDefaultBitrateIndex = 4;
    static constexpr int kDefaultQualityIndex = 2;

    // The tables by combo-box index. An index of -1 (no selection) gives the
    // default and is corrected to its index.
    static int BitrateFromIndex(int& nIndex);
    static int QualityFromIndex(int& nIndex);
};
