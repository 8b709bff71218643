// CFile: a file opened for reading through its POSIX descriptor, with the
// part of MFC's CFile that the program uses. Writing is not supported.
//
// Contract:
// - Open(path, flags) opens an existing regular file for reading. It returns
//   nonzero on success and 0 when the file cannot be opened: missing, no
//   access, a directory or another non-regular file (a FIFO, a device), an
//   unusable path. Flags other than modeRead and shareDenyNone, and Open on a
//   file that is already open, abort the program with a message.
// - Read(buf, count) returns the number of bytes read: count, fewer only when
//   the file ends first, 0 at the end. It retries interrupted calls.
// - Seek(off, from) moves by a signed 64-bit offset from begin or current and
//   returns the new position. Moving past the end is allowed; a read there
//   returns 0. A resulting position before the start is an error (EINVAL).
// - GetPosition() is the current offset; GetLength() the file's present size.
// - Close() closes the file; it does nothing for a closed one. The destructor
//   closes a file that is still open.
// - Operating-system errors inside Read, Seek, GetPosition and GetLength are
//   thrown as CFileException, by value (catch by reference); the file stays
//   open. A short read and the end of the file are not errors.
// - Read, Seek, GetPosition and GetLength on a closed file abort the program
//   with a message.
// One thread at a time uses a CFile; the object cannot be copied.
#pragma once

#include "afx/core/AfxTypes.h"
#include "afx/core/CFileException.h"
#include "afx/core/CString.h"

class CFile
{
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,       // read only (the only access mode supported)
        shareDenyNone = 0x0040,  // others may read and write meanwhile (always so here)
    };
    enum SeekPosition : UINT { begin = 0, current = 1 };

    CFile();
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    BOOL Open(LPCTSTR lpszFileName, UINT nOpenFlags);
    UINT Read(void* lpBuf, UINT nCount);
    ULONGLONG Seek(LONGLONG lOff, UINT nFrom);
    ULONGLONG GetPosition() const;
    ULONGLONG GetLength() const;
    void Close();

private:
    void RequireOpen(LPCTSTR pszCall) const;
    [[noreturn]] void ThrowOsError(LPCTSTR pszOperation) const;

    int m_hFile;              // the descriptor, or -1 when closed
    CString m_strFileName;    // the path of the last Open, for exceptions
};
