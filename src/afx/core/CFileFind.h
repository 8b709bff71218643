// CFileFind: the entries of one folder, one after another, as MFC's CFileFind
// gives them from FindFirstFile and FindNextFile: "." and ".." included, in
// the order the file system keeps them. POSIX underneath.
//
// Contract:
// - FindFile(pstrName) starts the search. pstrName is a folder followed by
//   "/*", every entry of the folder: the only pattern supported; another one
//   aborts. It returns nonzero when the folder could be read, 0 when it
//   cannot (missing, not a folder, no permission).
// - FindNextFile() makes the next entry the current one and returns nonzero
//   while another entry follows it, so that the loop handles the entry of the
//   call that returned 0 too:
//       BOOL bWorking = finder.FindFile("/music/*");
//       while (bWorking) {
//           bWorking = finder.FindNextFile();
//           ... finder.GetFilePath() ...
//       }
// - The current entry: GetFileName() its name, GetFilePath() the folder, a
//   "/" unless the folder ends in one, and the name. IsDots(): "." or "..".
//   IsDirectory(): a folder, or a symbolic link to one. IsHidden(): a name
//   starting with "." (Linux's hidden files), but "." and "..".
//   MatchesMask(dwMask): its attributes hold a bit of dwMask:
//   FILE_ATTRIBUTE_DIRECTORY and FILE_ATTRIBUTE_HIDDEN as above, and
//   FILE_ATTRIBUTE_REPARSE_POINT for a symbolic link (as Win32 marks one).
//   Asking before the first FindNextFile aborts.
// - Close() ends the search; the destructor and the next FindFile do too.
#pragma once

#include "afx/core/AfxTypes.h"
#include "afx/core/CString.h"

#include <dirent.h>

#define FILE_ATTRIBUTE_HIDDEN        0x00000002
#define FILE_ATTRIBUTE_DIRECTORY     0x00000010
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400

class CFileFind
{
public:
    CFileFind() = default;
    ~CFileFind();
    CFileFind(const CFileFind&) = delete;
    CFileFind& operator=(const CFileFind&) = delete;

    BOOL FindFile(LPCTSTR pstrName);
    BOOL FindNextFile();
    void Close();

    CString GetFileName() const;
    CString GetFilePath() const;
    BOOL IsDots() const;
    BOOL IsDirectory() const { return MatchesMask(FILE_ATTRIBUTE_DIRECTORY); }
    BOOL IsHidden() const { return MatchesMask(FILE_ATTRIBUTE_HIDDEN); }
    BOOL MatchesMask(DWORD dwMask) const;

private:
    struct Entry
    {
        CString strName;
        DWORD dwAttributes = 0;
    };

    // Reads the entry after the last one read into m_next; FALSE at the end.
    BOOL ReadNext();
    const Entry& Found() const;
    CString PathOf(const CString& strName) const;

    DIR* m_pDir = nullptr;
    CString m_strRoot;
    Entry m_found, m_next;
    BOOL m_bFound = FALSE, m_bNext = FALSE;
};
