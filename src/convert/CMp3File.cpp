#include "convert/CMp3File.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A fresh name for the hidden file: taken names are tried again with
// another, so a few tries are plenty.
const int HIDDEN_NAME_TRIES = 16;

CString HiddenName(const CString& strFolder)
{
    std::random_device random;
    CString strName;
    strName.Format("%s/.kavro-%08x%04x", static_cast<LPCTSTR>(strFolder), random(), random() & 0xFFFF);
    return strName;
}

CString FolderOf(const CString& strPath)
{
    const int nSlash = strPath.ReverseFind('/');
    if (nSlash < 0)
        return ".";
    return nSlash == 0 ? CString("/") : strPath.Left(nSlash);
}

} // namespace

CMp3File::CMp3File()
    : m_pStream(nullptr), m_bReplaces(FALSE), m_nMode(0)
{
}

CMp3File::~CMp3File()
{
    Discard();
}

BOOL CMp3File::Create(const CString& strInput, const CString& strOutput)
{
    Discard();
    struct stat stInput;
    struct stat stOutput;
    if (::stat(strInput, &stInput) != 0)
        return FALSE;   // cannot tell what the input is: touch nothing
    if (::lstat(strOutput, &stOutput) == 0) {
        if (!S_ISREG(stOutput.st_mode))
            return FALSE;   // a link, FIFO, device or folder
        if (stOutput.st_dev == stInput.st_dev && stOutput.st_ino == stInput.st_ino)
            return FALSE;   // the input itself (a WAV named .mp3, or a hard link to it)
        // Root may write anything, so "no write bit at all" also counts.
        if ((stOutput.st_mode & 0222) == 0 || ::access(strOutput, W_OK) != 0)
            return FALSE;
        m_bReplaces = TRUE;
        m_nMode = stOutput.st_mode & 0777;
    } else if (errno != ENOENT) {
        return FALSE;   // a name too long, a folder that cannot be searched, ...
    } else {
        m_bReplaces = FALSE;
    }

    m_strOutput = strOutput;
    m_strFolder = FolderOf(strOutput);
    // 0666 under the umask, as fopen gives.
    const int fd = ::open(m_strFolder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) {
        m_pStream = ::fdopen(fd, "w+b");
        if (!m_pStream)
            ::close(fd);
    } else if (!CreateHidden()) {
        return FALSE;   // the folder takes no file at all
    }
    if (!m_pStream)
        Discard();
    return m_pStream != nullptr;
}

// Where the file system has no O_TMPFILE (vfat, some network file systems):
// a hidden file of a fresh name, created only if that name is free.
BOOL CMp3File::CreateHidden()
{
    for (int i = 0; i < HIDDEN_NAME_TRIES; ++i) {
        const CString strName = HiddenName(m_strFolder);
        const int fd = ::open(strName, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return FALSE;
        }
        m_strHidden = strName;
        m_pStream = ::fdopen(fd, "w+b");
        if (!m_pStream)
            ::close(fd);
        return TRUE;
    }
    return FALSE;
}

// Gives the unnamed file a hidden name of its own through its descriptor, so
// that the rename can then put it in place in one step.
BOOL CMp3File::LinkHidden()
{
    CString strDescriptor;
    strDescriptor.Format("/proc/self/fd/%d", ::fileno(m_pStream));
    for (int i = 0; i < HIDDEN_NAME_TRIES; ++i) {
        const CString strName = HiddenName(m_strFolder);
        if (::linkat(AT_FDCWD, strDescriptor, AT_FDCWD, strName, AT_SYMLINK_FOLLOW) == 0) {
            m_strHidden = strName;
            return TRUE;
        }
        if (errno != EEXIST)
            return FALSE;
    }
    return FALSE;
}

BOOL CMp3File::Finish()
{
    if (!m_pStream)
        return FALSE;
    const int fd = ::fileno(m_pStream);
    BOOL bDone = std::fflush(m_pStream) == 0 && !std::ferror(m_pStream);
    // The replaced file's bits, and on the disk before the name moves over:
    // a power cut then leaves the earlier or the new MP3, never an empty one.
    if (bDone && m_bReplaces)
        bDone = ::fchmod(fd, m_nMode) == 0 && ::fsync(fd) == 0;
    if (bDone && m_strHidden.IsEmpty())
        bDone = LinkHidden();
    // Closed before it gets the name, so that a failing close still counts.
    FILE* pStream = m_pStream;
    m_pStream = nullptr;
    if (std::fclose(pStream) != 0)
        bDone = FALSE;
    if (bDone)
        bDone = ::rename(m_strHidden, m_strOutput) == 0;
    if (bDone)
        m_strHidden.Empty();
    Discard();
    return bDone;
}

void CMp3File::Discard()
{
    if (m_pStream) {
        std::fclose(m_pStream);
        m_pStream = nullptr;
    }
    if (!m_strHidden.IsEmpty()) {
        ::unlink(m_strHidden);
        m_strHidden.Empty();
    }
}
