#include "afx/core/CFile.h"

#include "afx/core/AfxUnsupported.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CFile::CFile()
    : m_hFile(-1)
{
}

CFile::~CFile()
{
    Close();
}

BOOL CFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags)
{
    AFX_VERIFY(m_hFile == -1, "CFile: Open on a file that is already open");
    AFX_VERIFY(lpszFileName != nullptr, "CFile: Open without a file name");
    AFX_VERIFY((nOpenFlags & ~static_cast<UINT>(shareDenyNone)) == 0,
               "CFile: only modeRead and shareDenyNone are supported");

    // O_NONBLOCK keeps a FIFO from blocking the open; such files are refused
    // below, and the flag is cleared for the regular file that remains.
    int fd;
    do
        fd = ::open(lpszFileName, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (fd == -1 && errno == EINTR);
    if (fd == -1)
        return FALSE;

    struct stat st;
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags == -1
        || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return FALSE;
    }
    m_hFile = fd;
    m_strFileName = lpszFileName;
    return TRUE;
}

UINT CFile::Read(void* lpBuf, UINT nCount)
{
    RequireOpen("Read");
    if (nCount == 0)
        return 0;
    AFX_VERIFY(lpBuf != nullptr, "CFile: Read into a null buffer");

    // read() may return less than asked before the end (signals, large
    // counts); keep going until the count is met or the file ends.
    auto* pDest = static_cast<BYTE*>(lpBuf);
    UINT nDone = 0;
    while (nDone < nCount) {
        const ssize_t n = ::read(m_hFile, pDest + nDone, nCount - nDone);
        if (n > 0)
            nDone += static_cast<UINT>(n);
        else if (n == 0)
            break;
        else if (errno != EINTR)
            ThrowOsError("read");
    }
    return nDone;
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom)
{
    RequireOpen("Seek");
    int whence;
    switch (nFrom) {
    case begin: whence = SEEK_SET; break;
    case current: whence = SEEK_CUR; break;
    default: AfxUnsupported("CFile: Seek supports only CFile::begin and CFile::current");
    }
    const off_t pos = ::lseek(m_hFile, static_cast<off_t>(lOff), whence);
    if (pos == -1)
        ThrowOsError("seek");
    return static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetPosition() const
{
    RequireOpen("GetPosition");
    const off_t pos = ::lseek(m_hFile, 0, SEEK_CUR);
    if (pos == -1)
        ThrowOsError("seek");
    return static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetLength() const
{
    RequireOpen("GetLength");
    struct stat st;
    if (::fstat(m_hFile, &st) != 0)
        ThrowOsError("stat");
    return static_cast<ULONGLONG>(st.st_size);
}

void CFile::Close()
{
    if (m_hFile == -1)
        return;
    // Nothing is buffered for a read-only descriptor, and Linux releases the
    // descriptor whatever close() reports, so its result changes nothing.
    ::close(m_hFile);
    m_hFile = -1;
}

void CFile::RequireOpen(LPCTSTR pszCall) const
{
    AFX_VERIFY(m_hFile != -1, "CFile::%s on a closed file", pszCall);
}

void CFile::ThrowOsError(LPCTSTR pszOperation) const
{
    const int nError = errno;
    throw CFileException(nError, m_strFileName, pszOperation);
}
