// File helpers the tests share: whole files as bytes, what a folder holds,
// and what mpg123 decodes an MP3 to.
#pragma once

#include "afx/core/AfxTypes.h"

#include <string>
#include <sys/types.h>
#include <vector>

// The file's bytes; empty when it cannot be read.
std::vector<BYTE> ReadBytes(const std::string& path);
void WriteText(const std::string& path, const std::string& text);
void WriteBytes(const std::string& path, const std::vector<BYTE>& bytes);

// Whether anything, a dangling link included, has this name.
bool PathExists(const std::string& path);
// The permission bits of the name itself (a link's own), or 0.
mode_t ModeOf(const std::string& path);
// The size of what the name leads to, or -1.
long long FileSize(const std::string& path);
// The names in a folder, hidden ones included, sorted.
std::vector<std::string> FolderEntries(const std::string& dir);

// Whether a command-line tool (lame, mpg123, ffmpeg, ...) is on the PATH.
bool HaveTool(const char* pszName);

// The frames mpg123 decodes the MP3 to (mixed to one channel), or -1 when it
// fails on it. mpg123 honours the encoder's delay and padding recorded in the
// tag frame, so a complete MP3 gives back exactly the frames of its WAV file.
long long DecodedFrames(const std::string& mp3);
