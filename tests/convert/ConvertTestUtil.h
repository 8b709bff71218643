// What the conversion tests share: the status texts, WAV fixtures of a
// plain signal, and small file helpers.
#pragma once

#include "afx/core/AfxTypes.h"
#include "support/WavBuilder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

inline std::vector<BYTE> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Whether anything, a dangling link included, has this name.
inline bool PathExists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

inline long long FileSize(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// The names in a folder, sorted; hidden ones included.
inline std::vector<std::string> FolderEntries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Whether the bytes begin with an MPEG audio frame header (11 sync bits).
inline bool StartsWithMpegFrame(const std::vector<BYTE>& bytes)
{
    return bytes.size() >= 4 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0;
}

inline const std::string kDone = "Kész.";
inline const std::string kErrWav = "Wav fájl probléma :-(";
inline const std::string kErrEncoder = "Mp3 készítési probléma :-(";
inline const std::string kErrCreate = "Mp3 fájl létrehozás probléma.";

// 16-bit PCM holding a 1 kHz sine at half scale (2 kHz on channel 1).
inline WavDescription Pcm16(WORD channels, int frames, DWORD sampleRate = 44100)
{
    WavDescription desc;
    desc.channels = channels;
    desc.sampleRate = sampleRate;
    return WavBuilder::WithSine(desc, WavSignal{ frames, 1000.0, 0.5 });
}
