// The settings of one conversion run, as the main window hands them to the
// worker: the bitrate in kbit/s and the LAME quality number (0 best, 9 worst).
#pragma once

struct ConversionSettings
{
    int nBitrate;
    int nQuality;

    // The window's bitrate and quality tables, by combo-box index. An index of
    // -1 (no selection) gives the default and is corrected to its index.
    static int BitrateFromIndex(int& nIndex);
    static int QualityFromIndex(int& nIndex);
};
