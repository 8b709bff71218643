// CLeftoverFiles: the hidden files that a conversion's unfinished MP3s have
// for names while they are written (CMp3File, on file systems without
// nameless files, or without /proc), known to the worker and to the window
// that started it.
//
// The worker adds a hidden file's path when it creates the file and removes
// the path before it moves the file to its real name or deletes it. The
// window, when it lets go of a worker stuck in I/O, deletes every file still
// listed with RemoveAll; from then on Add refuses, so a worker that wakes
// later deletes its new file itself. Nothing the worker keeps is left in a
// folder after the window closes, on any file system.
#pragma once

#include "afx/core/AfxTypes.h"
#include "afx/core/CString.h"

#include <mutex>
#include <set>
#include <string>

class CLeftoverFiles
{
public:
    CLeftoverFiles() = default;
    CLeftoverFiles(const CLeftoverFiles&) = delete;
    CLeftoverFiles& operator=(const CLeftoverFiles&) = delete;

    // FALSE after RemoveAll: the caller deletes the file itself.
    BOOL Add(const CString& strPath);
    void Remove(const CString& strPath);

    // Deletes the files listed and refuses every later Add. A deletion that
    // hangs (a network file system that does not answer) is waited for at
    // most nWaitMs, then left to finish with the process.
    void RemoveAll(int nWaitMs);

private:
    std::mutex m_lock;
    std::set<std::string> m_paths;
    bool m_bClosed = false;
};
