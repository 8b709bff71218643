// CMp3File: the MP3 file of one row, which gets its name only when it is
// complete and on the disk.
//
// Its bytes go into a file without a name in the output's folder (O_TMPFILE,
// named later through /proc/self/fd), or, where the file system has no such
// files or /proc is not there, into a hidden file of a unique name in that
// folder (".kavro-" and 12 hex digits). Which of the two is decided when the
// file is created. The folder is opened once, then, and every later step
// works in it, so a folder renamed during the encode still gets its MP3.
//
// Finish syncs the complete file to the disk, gives it the output's name and
// syncs the folder, so that the name is on the disk too:
// - A new MP3 gets the name by a link (or a rename with RENAME_NOREPLACE)
//   that cannot replace anything. If something took the name during the
//   encode, it is treated as an earlier MP3.
// - An earlier MP3 is replaced only if the name still holds the same regular
//   file (device and inode) that the user may write; else the row fails and
//   the name is left exactly as it is. The complete file takes the earlier
//   one's owner and group where the process may set them (root, or its own
//   file), then all its permission bits, setgid and sticky included. It gets
//   a hidden name and trades places with the earlier file in one
//   RENAME_EXCHANGE, after which the file that left the name is checked
//   again: had anything else taken the name since the check, the two trade
//   back and nothing has changed. Where the file system has no exchange
//   (NFS), the name is checked right before a plain rename, which leaves
//   only the moment between those two calls open.
// So a failure, the window closing or the process being killed leaves an
// earlier MP3 as it was, never a truncated one under the name. A kill can
// leave a hidden file only in the instant between its link and its rename
// when it replaces, or, on the hidden-file road, at any time; the window's
// close removes hidden files through CLeftoverFiles.
//
// What is already at the output path when the file is created decides
// whether there is an MP3 at all: nothing, or a regular file that the user
// may write (one with no write bit at all counts as write-protected, for
// root too), is fine; a symbolic link, FIFO, device or folder, a file without
// write permission, and the input file itself are refused and never opened.
// A name with other hard links is replaced like any other: the other names
// keep the earlier file.
#pragma once

#include "afx/core/AfxTypes.h"
#include "afx/core/CString.h"

#include <cstdio>
#include <sys/stat.h>
#include <sys/types.h>

class CLeftoverFiles;

class CMp3File
{
public:
    CMp3File();
    ~CMp3File();   // discards a file that was not finished
    CMp3File(const CMp3File&) = delete;
    CMp3File& operator=(const CMp3File&) = delete;

    // Creates the unnamed file that is to become strOutput. FALSE, with
    // nothing created, when strOutput is refused (see above) or the file
    // cannot be created. A hidden file's path is listed in pLeftovers (when
    // given) for as long as the file has that name.
    BOOL Create(const CString& strInput, const CString& strOutput, CLeftoverFiles* pLeftovers = nullptr);

    // The stream the encoder's bytes are written to: open for update, since
    // LAME's tag writer seeks back to the start and reads.
    FILE* GetStream() const { return m_pStream; }

    // Syncs and closes the file, gives it the output's name and syncs the
    // folder (see above). FALSE when any step fails or the name may not be
    // replaced; the file is then discarded and the name left as it was.
    BOOL Finish();

    // Closes and removes the unfinished file.
    void Discard();

    // Whether two output paths may name one file: in the same folder, with
    // names that differ at most in letter case (as vfat and CIFS see them).
    static BOOL MayBeSameFile(const CString& strOutput1, const CString& strOutput2);

private:
    BOOL OpenFolder();
    BOOL CreateNameless();
    BOOL CreateHidden();
    BOOL OpenStream(int fd);
    BOOL MayReplace(const struct stat& st, LPCTSTR pszName) const;
    BOOL TakeOverEarlier(BOOL bAdopt);
    BOOL NameNew(BOOL& bTaken);
    int MoveHiddenToFreeName();
    BOOL NameHidden();
    BOOL SwapIn();
    BOOL RenameOverEarlier();
    BOOL IsEarlierAt(LPCTSTR pszName) const;
    BOOL SyncFolder();
    BOOL SetHidden(const CString& strName);
    void ForgetHidden();
    void CloseFile();
    CString HiddenPath() const;

    CString m_strFolder;     // the output's folder, as its path gives it
    CString m_strName;       // the output's file name in that folder
    int m_nFolder;           // the folder, opened at Create
    BOOL m_bFolderReadable;  // else m_nFolder is an O_PATH descriptor, which cannot be synced
    FILE* m_pStream;
    int m_nFile;             // a second descriptor of the file, kept after the stream is closed
    CString m_strHidden;     // the file's hidden name in the folder, empty while it has none
    CLeftoverFiles* m_pLeftovers;
    dev_t m_nInputDevice;
    ino_t m_nInputInode;
    BOOL m_bReplaces;        // an earlier regular file has the output's name
    dev_t m_nEarlierDevice;
    ino_t m_nEarlierInode;
};
