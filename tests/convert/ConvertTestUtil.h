// What the conversion tests share beyond the common support: WAV fixtures of
// a plain signal, the MP3 beside a WAV, the look of an MP3 file's first
// bytes, and a run of one file.
#pragma once

#include "afx/core/AfxTypes.h"
#include "convert/CConvertThread.h"
#include "support/ConvertRunner.h"
#include "support/StatusTexts.h"
#include "support/TestFiles.h"
#include "support/WavBuilder.h"

#include <string>
#include <vector>

// The MP3 that the worker writes for this WAV.
inline std::string Mp3Of(const std::string& wav)
{
    return CConvertThread::GetOutputPath(wav.c_str()).str();
}

// Converts one file in a run of its own at the window's defaults; the status
// it ended with.
inline std::string ConvertAlone(const std::string& wav)
{
    ConvertRunner runner;
    runner.SetRows({ wav });
    runner.Run();
    return runner.Status(0);
}

// Whether the bytes begin with an MPEG audio frame header (11 sync bits).
inline bool StartsWithMpegFrame(const std::vector<BYTE>& bytes)
{
    return bytes.size() >= 4 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0;
}

// 16-bit PCM holding a 1 kHz sine at half scale (2 kHz on channel 1).
inline WavDescription Pcm16(WORD channels, int frames, DWORD sampleRate = 44100)
{
    WavDescription desc;
    desc.channels = channels;
    desc.sampleRate = sampleRate;
    return WavBuilder::WithSine(desc, WavSignal{ frames, 1000.0, 0.5 });
}
