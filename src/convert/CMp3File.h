// CMp3File: the MP3 file of one row, which appears under its name only when
// it is complete. Its bytes go into a file without a name in the output's
// folder (O_TMPFILE), or, where the file system has no such files, into a
// hidden file of a unique name there. Finish gives the complete file its name
// in one rename, which is also the only moment an earlier file of that name is
// replaced. So a failure, the window closing or the process being killed
// leaves an earlier MP3 as it was, never a truncated one under the name, and
// nothing else in the folder (the hidden file of the fallback is removed on
// every path the process lives through).
//
// What is already at the output path decides whether there is an MP3 at all:
// nothing, or a regular file that the user may write (one with no write bit
// at all counts as write-protected, for root too), is fine; a symbolic link,
// FIFO, device or folder, a file without write permission, and the input file
// itself are refused and never opened. A replaced MP3 keeps its permission
// bits; a new one gets what fopen(path, "wb+") would give under the umask.
// A name with other hard links is replaced by the rename like any other: the
// other names keep the earlier file.
#pragma once

#include "afx/core/AfxTypes.h"
#include "afx/core/CString.h"

#include <cstdio>
#include <sys/types.h>

class CMp3File
{
public:
    CMp3File();
    ~CMp3File();   // discards a file that was not finished
    CMp3File(const CMp3File&) = delete;
    CMp3File& operator=(const CMp3File&) = delete;

    // Creates the unnamed file that is to become strOutput. FALSE, with
    // nothing created, when strOutput is refused (see above) or the file
    // cannot be created.
    BOOL Create(const CString& strInput, const CString& strOutput);

    // The stream the encoder's bytes are written to: open for update, since
    // LAME's tag writer seeks back to the start and reads.
    FILE* GetStream() const { return m_pStream; }

    // Flushes and closes the stream and gives the file the output's name,
    // synced to the disk first when it replaces a file. FALSE when any step
    // fails; the file is then discarded and the output path left as it was.
    BOOL Finish();

    // Closes and removes the unfinished file.
    void Discard();

private:
    BOOL CreateHidden();
    BOOL LinkHidden();

    CString m_strOutput;
    CString m_strFolder;     // the output's folder, where the file is made
    CString m_strHidden;     // the file's hidden name, empty while it has none
    FILE* m_pStream;
    BOOL m_bReplaces;        // an earlier regular file has the output's name
    mode_t m_nMode;          // that file's permission bits
};
