// The outcome texts a row's status cell shows, as the string table holds
// them, so that a test compares with what the program itself loads.
#pragma once

#include "afx/core/CString.h"
#include "resource.h"

#include <string>

inline std::string LoadedString(UINT nID)
{
    CString text;
    text.LoadString(nID);
    return text.str();
}

inline const std::string kDone = LoadedString(IDS_DONE);
inline const std::string kErrWav = LoadedString(IDS_ERR_WAV);
inline const std::string kErrEncoder = LoadedString(IDS_ERR_ENCODER);
inline const std::string kErrCreate = LoadedString(IDS_ERR_MP3_CREATE);
