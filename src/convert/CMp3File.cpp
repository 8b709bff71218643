#include "convert/CMp3File.h"

#include "convert/CLeftoverFiles.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <strings.h>
#include <unistd.h>

namespace {

// A fresh name for a hidden file: taken names are tried again with another,
// so a few tries are plenty.
const int HIDDEN_NAME_TRIES = 16;

CString NewHiddenName()
{
    std::random_device random;
    CString strName;
    strName.Format(".kavro-%08x%04x", random(), random() & 0xFFFF);
    return strName;
}

CString FolderOf(const CString& strPath)
{
    const int nSlash = strPath.ReverseFind('/');
    if (nSlash < 0)
        return ".";
    return nSlash == 0 ? CString("/") : strPath.Left(nSlash);
}

CString NameOf(const CString& strPath)
{
    return strPath.Mid(strPath.ReverseFind('/') + 1);
}

// The path through which a file without a name can be linked into a folder.
CString ProcPath(int fd)
{
    CString strPath;
    strPath.Format("/proc/self/fd/%d", fd);
    return strPath;
}

bool IsFile(const struct stat& st, dev_t nDevice, ino_t nInode)
{
    return st.st_dev == nDevice && st.st_ino == nInode;
}

// Where renameat2 has no such flags here: NFS, FUSE file systems, old kernels.
bool IsUnsupported(int nError)
{
    return nError == EINVAL || nError == ENOSYS || nError == EOPNOTSUPP;
}

} // namespace

CMp3File::CMp3File()
    : m_nFolder(-1), m_bFolderReadable(FALSE), m_pStream(nullptr), m_nFile(-1), m_pLeftovers(nullptr),
      m_nInputDevice(0), m_nInputInode(0), m_bReplaces(FALSE), m_nEarlierDevice(0), m_nEarlierInode(0)
{
}

CMp3File::~CMp3File()
{
    Discard();
}

BOOL CMp3File::Create(const CString& strInput, const CString& strOutput, CLeftoverFiles* pLeftovers)
{
    Discard();
    struct stat st;
    if (::stat(strInput, &st) != 0)
        return FALSE;   // cannot tell what the input is: touch nothing
    m_nInputDevice = st.st_dev;
    m_nInputInode = st.st_ino;
    m_strFolder = FolderOf(strOutput);
    m_strName = NameOf(strOutput);
    m_pLeftovers = pLeftovers;
    m_bReplaces = FALSE;
    if (!OpenFolder())
        return FALSE;

    if (::fstatat(m_nFolder, m_strName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!MayReplace(st, m_strName)) {
            Discard();
            return FALSE;
        }
        m_bReplaces = TRUE;
        m_nEarlierDevice = st.st_dev;
        m_nEarlierInode = st.st_ino;
    } else if (errno != ENOENT) {
        Discard();   // a name too long, a folder that cannot be searched, ...
        return FALSE;
    }
    if (!CreateNameless() && !CreateHidden()) {
        Discard();   // the folder takes no file at all
        return FALSE;
    }
    return TRUE;
}

// A folder the user may write but not read can still take the file; it is
// then held by an O_PATH descriptor, which every *at call accepts.
BOOL CMp3File::OpenFolder()
{
    m_nFolder = ::open(m_strFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    m_bFolderReadable = m_nFolder >= 0;
    if (m_nFolder < 0)
        m_nFolder = ::open(m_strFolder, O_PATH | O_DIRECTORY | O_CLOEXEC);
    return m_nFolder >= 0;
}

// A file without a name, 0666 under the umask as fopen gives. It is named
// later through /proc/self/fd, so without a usable /proc (a container or a
// chroot that mounts none) the hidden file is taken instead, now.
BOOL CMp3File::CreateNameless()
{
    const int fd = ::openat(m_nFolder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0)
        return FALSE;   // a file system without O_TMPFILE: vfat, NFS, CIFS ...
    struct stat stFile;
    struct stat stLink;
    const BOOL bReachable = ::fstat(fd, &stFile) == 0 && ::stat(ProcPath(fd), &stLink) == 0
                         && IsFile(stLink, stFile.st_dev, stFile.st_ino);
    if (!bReachable) {
        ::close(fd);
        return FALSE;
    }
    return OpenStream(fd);
}

// A hidden file of a fresh name, created only if that name is free.
BOOL CMp3File::CreateHidden()
{
    for (int i = 0; i < HIDDEN_NAME_TRIES; ++i) {
        const CString strName = NewHiddenName();
        const int fd = ::openat(m_nFolder, strName, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return FALSE;
        }
        if (!SetHidden(strName)) {
            ::close(fd);   // the window is gone
            return FALSE;
        }
        return OpenStream(fd);
    }
    return FALSE;
}

// Takes fd: the stream over it, and a second descriptor that outlives the
// stream's close for the steps after it.
BOOL CMp3File::OpenStream(int fd)
{
    m_nFile = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (m_nFile >= 0)
        m_pStream = ::fdopen(fd, "w+b");
    if (!m_pStream)
        ::close(fd);
    return m_pStream != nullptr;
}

// Whether st, what lstat found under pszName in the folder, may be replaced:
// a regular file that is not the input and that the user may write. Root
// may write anything, so "no write bit at all" also counts.
BOOL CMp3File::MayReplace(const struct stat& st, LPCTSTR pszName) const
{
    return S_ISREG(st.st_mode) && !IsFile(st, m_nInputDevice, m_nInputInode) && (st.st_mode & 0222) != 0
        && ::faccessat(m_nFolder, pszName, W_OK, 0) == 0;
}

BOOL CMp3File::Finish()
{
    if (!m_pStream)
        return FALSE;
    BOOL bDone = std::fflush(m_pStream) == 0 && !std::ferror(m_pStream);
    struct stat st;
    if (m_bReplaces && ::fstatat(m_nFolder, m_strName, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
        m_bReplaces = FALSE;   // the earlier MP3 went during the encode
    if (bDone && m_bReplaces)
        bDone = TakeOverEarlier(FALSE);
    // On the disk before it has a name there: a power cut then leaves the
    // earlier MP3 or the new one, never an empty one.
    if (bDone)
        bDone = ::fsync(m_nFile) == 0;
    // Closed before it gets the name, so that a failing close still counts.
    FILE* pStream = m_pStream;
    m_pStream = nullptr;
    if (std::fclose(pStream) != 0)
        bDone = FALSE;

    if (bDone && !m_bReplaces) {
        BOOL bTaken = FALSE;
        bDone = NameNew(bTaken);
        // Something took the name during the encode: an earlier MP3 after all.
        if (bTaken) {
            m_bReplaces = TRUE;
            bDone = TakeOverEarlier(TRUE) && ::fsync(m_nFile) == 0;
        }
    }
    if (bDone && m_bReplaces)
        bDone = SwapIn();
    if (bDone)
        bDone = SyncFolder();
    Discard();
    return bDone;
}

// Checks that the name still holds the earlier MP3 (with bAdopt, for a name
// taken during the encode: any file that may be replaced, which then counts
// as the earlier one), and gives the complete file its owner, group and
// permission bits. The owner first: a change of owner clears setgid.
BOOL CMp3File::TakeOverEarlier(BOOL bAdopt)
{
    struct stat st;
    if (::fstatat(m_nFolder, m_strName, &st, AT_SYMLINK_NOFOLLOW) != 0 || !MayReplace(st, m_strName))
        return FALSE;
    if (bAdopt) {
        m_nEarlierDevice = st.st_dev;
        m_nEarlierInode = st.st_ino;
    } else if (!IsFile(st, m_nEarlierDevice, m_nEarlierInode)) {
        return FALSE;
    }
    // Only root, or the owner for a group of its own, may; else the file
    // stays the user's.
    if (::fchown(m_nFile, st.st_uid, st.st_gid) != 0 && errno != EPERM)
        return FALSE;
    return ::fchmod(m_nFile, st.st_mode & 07777) == 0;
}

// Gives a complete new MP3 the output's name in a step that cannot replace
// anything. bTaken: the step failed because the name is taken.
BOOL CMp3File::NameNew(BOOL& bTaken)
{
    int nResult;
    if (m_strHidden.IsEmpty())
        nResult = ::linkat(AT_FDCWD, ProcPath(m_nFile), m_nFolder, m_strName, AT_SYMLINK_FOLLOW);
    else
        nResult = MoveHiddenToFreeName();
    bTaken = nResult != 0 && errno == EEXIST;
    return nResult == 0;
}

// Moves the hidden file to the output's name if that is free: a rename with
// RENAME_NOREPLACE; on NFS, which has none, a link and an unlink; on a file
// system with neither (no hard links either), a plain rename right after a
// check that the name is free. 0, or -1 with errno (EEXIST: taken).
int CMp3File::MoveHiddenToFreeName()
{
    int nResult = ::renameat2(m_nFolder, m_strHidden, m_nFolder, m_strName, RENAME_NOREPLACE);
    if (nResult != 0 && IsUnsupported(errno)) {
        nResult = ::linkat(m_nFolder, m_strHidden, m_nFolder, m_strName, 0);
        if (nResult == 0) {
            CloseFile();
            ::unlinkat(m_nFolder, m_strHidden, 0);
        } else if (errno == EPERM || IsUnsupported(errno)) {
            struct stat st;
            if (::fstatat(m_nFolder, m_strName, &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
                errno = EEXIST;   // taken, or cannot tell: the check of a taken name decides
                return -1;
            }
            nResult = ::renameat(m_nFolder, m_strHidden, m_nFolder, m_strName);
        }
    }
    if (nResult == 0) {
        ForgetHidden();
        m_strHidden.Empty();
    }
    return nResult;
}

// Gives the nameless file a hidden name of its own through its descriptor,
// so that it can trade places with the earlier MP3.
BOOL CMp3File::NameHidden()
{
    const CString strDescriptor = ProcPath(m_nFile);
    for (int i = 0; i < HIDDEN_NAME_TRIES; ++i) {
        const CString strName = NewHiddenName();
        if (::linkat(AT_FDCWD, strDescriptor, m_nFolder, strName, AT_SYMLINK_FOLLOW) == 0)
            return SetHidden(strName);
        if (errno != EEXIST)
            return FALSE;
    }
    return FALSE;
}

// Puts the complete file in place of the earlier MP3 (see the header).
BOOL CMp3File::SwapIn()
{
    if (m_strHidden.IsEmpty() && !NameHidden())
        return FALSE;
    // From the exchange on, the hidden name holds the earlier MP3.
    ForgetHidden();
    if (::renameat2(m_nFolder, m_strHidden, m_nFolder, m_strName, RENAME_EXCHANGE) != 0)
        return IsUnsupported(errno) && RenameOverEarlier();
    if (!IsEarlierAt(m_strHidden)) {
        // Something else had taken the name: it gets it back, and the
        // complete file its hidden name, which Discard removes.
        if (::renameat2(m_nFolder, m_strHidden, m_nFolder, m_strName, RENAME_EXCHANGE) != 0)
            m_strHidden.Empty();   // both stay as they are now, neither is removed
        return FALSE;
    }
    CloseFile();
    ::unlinkat(m_nFolder, m_strHidden, 0);
    m_strHidden.Empty();
    return TRUE;
}

// Without an exchange: the last check, then the rename.
BOOL CMp3File::RenameOverEarlier()
{
    if (!IsEarlierAt(m_strName) || ::renameat(m_nFolder, m_strHidden, m_nFolder, m_strName) != 0)
        return FALSE;
    m_strHidden.Empty();
    return TRUE;
}

BOOL CMp3File::IsEarlierAt(LPCTSTR pszName) const
{
    struct stat st;
    return ::fstatat(m_nFolder, pszName, &st, AT_SYMLINK_NOFOLLOW) == 0
        && IsFile(st, m_nEarlierDevice, m_nEarlierInode) && MayReplace(st, pszName);
}

// The new name on the disk. A folder that may not be read cannot be opened
// to be synced alone, so everything is synced then. A file system that
// syncs no folders says EINVAL.
BOOL CMp3File::SyncFolder()
{
    if (!m_bFolderReadable) {
        ::sync();
        return TRUE;
    }
    return ::fsync(m_nFolder) == 0 || errno == EINVAL;
}

BOOL CMp3File::SetHidden(const CString& strName)
{
    m_strHidden = strName;
    return !m_pLeftovers || m_pLeftovers->Add(HiddenPath());
}

void CMp3File::ForgetHidden()
{
    if (m_pLeftovers)
        m_pLeftovers->Remove(HiddenPath());
}

CString CMp3File::HiddenPath() const
{
    return m_strFolder + "/" + m_strHidden;
}

void CMp3File::Discard()
{
    if (m_pStream) {
        std::fclose(m_pStream);
        m_pStream = nullptr;
    }
    CloseFile();
    if (!m_strHidden.IsEmpty()) {
        ForgetHidden();
        ::unlinkat(m_nFolder, m_strHidden, 0);
        m_strHidden.Empty();
    }
    if (m_nFolder >= 0)
        ::close(m_nFolder);
    m_nFolder = -1;
}

// Before a hidden name of the file is unlinked: where the file system keeps
// an unlinked file that is still open under a name of its own (NFS's .nfs…,
// FUSE's .fuse_hidden…), a cut between the unlink and a later close would
// leave that name behind.
void CMp3File::CloseFile()
{
    if (m_nFile >= 0)
        ::close(m_nFile);
    m_nFile = -1;
}

BOOL CMp3File::MayBeSameFile(const CString& strOutput1, const CString& strOutput2)
{
    if (::strcasecmp(NameOf(strOutput1), NameOf(strOutput2)) != 0)
        return FALSE;
    struct stat st1;
    struct stat st2;
    if (::stat(FolderOf(strOutput1), &st1) != 0 || ::stat(FolderOf(strOutput2), &st2) != 0)
        return FolderOf(strOutput1) == FolderOf(strOutput2);
    return IsFile(st1, st2.st_dev, st2.st_ino);
}
