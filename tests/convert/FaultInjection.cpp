/*
 * Stands between the program and the C library and LAME by defining functions under their names. A
 * wrapper finds the real function through Next at its first call, looks at the switches that the
 * FaultInjection functions set, and then either returns an error itself or passes the call on. The
 * switches are atomics, since a test may set them on one thread while a conversion reads them on
 * another; the log and the blocked-read state have a mutex each. Steps of syncing, naming,
 * unlinking and closing are logged after the real call has succeeded, so a failed step leaves no
 * entry.
 */
#include "FaultInjection.h"

#include <lame/lame.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <cstdarg>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Set last, after the path and offset below are written, and tested first in read(): a read that
// sees true also sees both values complete.
std::atomic<bool> g_failReads{ false };
std::string g_readPath;          // canonical path; written only while unarmed
long long g_readOffset = 0;
std::atomic<bool> g_blockReads{ false };
std::string g_blockPath;         // canonical path; written only while unarmed
long long g_blockOffset = 0;
std::mutex g_blockLock;
std::condition_variable g_blockChanged;
bool g_bReadBlocked = false;     // guarded by g_blockLock
std::atomic<bool> g_failTmpFile{ false };
std::atomic<bool> g_hideProcFd{ false };
std::atomic<bool> g_refuseRenameFlags{ false };
std::atomic<bool> g_failFsync{ false };
std::atomic<bool> g_failFolderSync{ false };
std::atomic<int> g_fsyncDelayMs{ 0 };
std::atomic<bool> g_failLink{ false };
std::atomic<bool> g_failRename{ false };
std::mutex g_logLock;
bool g_bLogging = false;               // guarded by g_logLock
std::vector<std::string> g_log;        // guarded by g_logLock
std::atomic<bool> g_failInit{ false };
std::atomic<bool> g_failInitParams{ false };
std::atomic<int> g_failEncodeFrom{ 0 };
// Goes up only while g_failEncodeFrom is above 0, so calls made while unarmed do not count.
std::atomic<int> g_encodeCalls{ 0 };
std::atomic<bool> g_failFlush{ false };
// The function most recently given to lame_set_errorf, whichever encoder it was for; Reset leaves
// it in place.
std::atomic<lame_report_function> g_errorf{ nullptr };

// The next definition of a function after this program's: the real one.
template <typename F>
F Next(const char* pszName)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, pszName));
}

// The links under /proc/self/fd show resolved paths, so a test folder reached through a symbolic
// link would not match in IsAt without this. A path that realpath cannot resolve, such as that of
// a file not yet there, is kept as given.
std::string Canonical(const std::string& path)
{
    char szPath[PATH_MAX];
    return ::realpath(path.c_str(), szPath) ? szPath : path;
}

// Whether fd is the file at the canonical path, at or beyond nOffset.
bool IsAt(int fd, const std::string& path, long long nOffset)
{
    char szLink[64];
    char szPath[PATH_MAX];
    std::snprintf(szLink, sizeof szLink, "/proc/self/fd/%d", fd);
    // readlink writes no terminator, so one byte of the buffer is kept free for it.
    const ssize_t n = ::readlink(szLink, szPath, sizeof szPath - 1);
    if (n <= 0)
        return false;
    szPath[n] = '\0';
    // Seeking by 0 from the current position only asks for the position. What counts is where a
    // read begins: with nOffset 1000, a read of 4096 bytes from 0 passes whole, and the next one,
    // from 4096, matches.
    return path == szPath && ::lseek(fd, 0, SEEK_CUR) >= nOffset;
}

// Holds the calling read until ReleaseReads; only the first read that comes
// here blocks.
void BlockThisRead()
{
    std::unique_lock<std::mutex> hold(g_blockLock);
    // Tested again under the lock, as another read may have taken the block, or ReleaseReads ended
    // it, since read() saw the flag. The exchange also disarms, so later reads pass while this one
    // waits.
    if (!g_blockReads.exchange(false))
        return;
    g_bReadBlocked = true;
    g_blockChanged.notify_all();
    // Waiting gives up the lock, which lets IsReadBlocked and ReleaseReads in; the condition sends
    // a spurious wake-up back to waiting.
    g_blockChanged.wait(hold, [] { return !g_bReadBlocked; });
}


// An array, not a pointer, so that sizeof gives the text's length plus its terminator: 15, of
// which IsProcFd compares 14 characters.
const char kProcFd[] = "/proc/self/fd/";

bool IsProcFd(const char* pszPath)
{
    return std::strncmp(pszPath, kProcFd, sizeof kProcFd - 1) == 0;
}

// A path as the log writes it (see FaultInjection.h).
std::string LogName(const char* pszPath)
{
    if (IsProcFd(pszPath))
        return "nameless";
    const char* pszSlash = std::strrchr(pszPath, '/');
    const std::string name = pszSlash ? pszSlash + 1 : pszPath;
    // rfind from position 0 matches only at the start of the name. Whatever follows the prefix is
    // dropped, so a test can compare entries without knowing it: "/a/.kavro-12" becomes
    // ".kavro-*".
    return name.rfind(".kavro-", 0) == 0 ? ".kavro-*" : name;
}

void AddIfLogging(const std::string& entry)
{
    std::lock_guard<std::mutex> hold(g_logLock);
    if (g_bLogging)
        g_log.push_back(entry);
}

// The report function takes a va_list, which only a variadic function can build from plain
// arguments.
void Report(lame_report_function pfnReport, const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    pfnReport(pszFormat, args);
    va_end(args);
}

} // namespace

namespace FaultInjection {

void FailReadsOf(const std::string& path, long long nOffset)
{
    g_readPath = Canonical(path);
    g_readOffset = nOffset;
    g_failReads = true;
}

void BlockReadsOf(const std::string& path, long long nOffset)
{
    std::lock_guard<std::mutex> hold(g_blockLock);
    g_blockPath = Canonical(path);
    g_blockOffset = nOffset;
    g_blockReads = true;
}

bool IsReadBlocked()
{
    std::lock_guard<std::mutex> hold(g_blockLock);
    return g_bReadBlocked;
}

void ReleaseReads()
{
    {
        // Both go down under one lock: the first keeps a read that has not come yet from blocking,
        // the second lets the waiting one go on.
        std::lock_guard<std::mutex> hold(g_blockLock);
        g_blockReads = false;
        g_bReadBlocked = false;
    }
    g_blockChanged.notify_all();
}

void FailTmpFile() { g_failTmpFile = true; }
void HideProcFd() { g_hideProcFd = true; }
void RefuseRenameFlags() { g_refuseRenameFlags = true; }
void FailFsync() { g_failFsync = true; }
void FailFolderSync() { g_failFolderSync = true; }
void DelayFsync(int nMs) { g_fsyncDelayMs = nMs; }
void FailLink() { g_failLink = true; }
void FailRename() { g_failRename = true; }

void FailLameInit() { g_failInit = true; }
void FailInitParams() { g_failInitParams = true; }
void FailFlush() { g_failFlush = true; }

void FailEncodeFromCall(int n)
{
    // Zeroed before arming, so that n counts from this call and not from an earlier arming.
    g_encodeCalls = 0;
    g_failEncodeFrom = n;
}

void Reset()
{
    // Comes first so that a read still held can finish. The log is emptied further down, so a test
    // has to fetch it with Log() before calling this.
    ReleaseReads();
    g_failTmpFile = false;
    g_hideProcFd = false;
    g_refuseRenameFlags = false;
    g_failFsync = false;
    g_failFolderSync = false;
    g_fsyncDelayMs = 0;
    g_failLink = false;
    g_failRename = false;
    g_failReads = false;
    g_failInit = false;
    g_failInitParams = false;
    g_failEncodeFrom = 0;
    g_failFlush = false;
    std::lock_guard<std::mutex> hold(g_logLock);
    g_bLogging = false;
    g_log.clear();
}

void StartLog()
{
    std::lock_guard<std::mutex> hold(g_logLock);
    g_bLogging = true;
    g_log.clear();
}

void AddToLog(const std::string& entry)
{
    AddIfLogging(entry);
}

std::vector<std::string> Log()
{
    std::lock_guard<std::mutex> hold(g_logLock);
    return g_log;
}

} // namespace FaultInjection

extern "C" ssize_t read(int fd, void* pBuffer, size_t nCount)
{
    static const auto pfnRead = Next<ssize_t (*)(int, void*, size_t)>("read");
    // The flag is tested before IsAt, so an unarmed read costs no /proc lookup. Failing comes
    // before blocking: a read that matches both returns EIO without waiting.
    if (g_failReads && IsAt(fd, g_readPath, g_readOffset)) {
        errno = EIO;
        return -1;
    }
    if (g_blockReads && IsAt(fd, g_blockPath, g_blockOffset))
        BlockThisRead();
    return pfnRead(fd, pBuffer, nCount);
}

extern "C" int openat(int nFolder, const char* pszPath, int nFlags, ...)
{
    static const auto pfnOpenat = Next<int (*)(int, const char*, int, ...)>("openat");
    // O_TMPFILE contains the O_DIRECTORY bit on Linux, so all its bits are compared; a plain AND
    // would also take the opening of a folder for a nameless file.
    const bool bTmpFile = (nFlags & O_TMPFILE) == O_TMPFILE;
    mode_t nMode = 0;
    // A caller passes a mode only with these flags; reading the argument without them would be
    // undefined. The 0 passed on otherwise is ignored by the real openat.
    if ((nFlags & O_CREAT) || bTmpFile) {
        va_list args;
        va_start(args, nFlags);
        nMode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    if (bTmpFile && g_failTmpFile) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return pfnOpenat(nFolder, pszPath, nFlags, nMode);
}

extern "C" int stat(const char* pszPath, struct stat* pStat)
{
    static const auto pfnStat = Next<int (*)(const char*, struct stat*)>("stat");
    if (g_hideProcFd && IsProcFd(pszPath)) {
        errno = ENOENT;
        return -1;
    }
    return pfnStat(pszPath, pStat);
}

extern "C" int fsync(int fd)
{
    static const auto pfnFsync = Next<int (*)(int)>("fsync");
    struct stat st;
    // Tells a folder from a file, as the two have separate switches. A descriptor that fstat
    // refuses counts as a file, and the real fsync then reports the error.
    const bool bFolder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    if (bFolder ? g_failFolderSync.load() : g_failFsync.load()) {
        errno = EIO;
        return -1;
    }
    if (!bFolder && g_fsyncDelayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(g_fsyncDelayMs));
    const int nResult = pfnFsync(fd);
    if (nResult == 0)
        AddIfLogging(bFolder ? "fsync folder" : "fsync file");
    return nResult;
}

extern "C" int linkat(int nOldDir, const char* pszOld, int nNewDir, const char* pszNew, int nFlags)
{
    static const auto pfnLinkat = Next<int (*)(int, const char*, int, const char*, int)>("linkat");
    // With both faults armed FailLink wins, giving EIO. HideProcFd alone stops only links from a
    // /proc/self/fd name; links from a named file still pass.
    if (g_failLink || (g_hideProcFd && IsProcFd(pszOld))) {
        errno = g_failLink ? EIO : ENOENT;
        return -1;
    }
    const int nResult = pfnLinkat(nOldDir, pszOld, nNewDir, pszNew, nFlags);
    if (nResult == 0)
        AddIfLogging("link " + LogName(pszOld) + " -> " + LogName(pszNew));
    return nResult;
}

extern "C" int renameat(int nOldDir, const char* pszOld, int nNewDir, const char* pszNew)
{
    static const auto pfnRenameat = Next<int (*)(int, const char*, int, const char*)>("renameat");
    if (g_failRename) {
        errno = EIO;
        return -1;
    }
    const int nResult = pfnRenameat(nOldDir, pszOld, nNewDir, pszNew);
    if (nResult == 0)
        AddIfLogging("rename " + LogName(pszOld) + " -> " + LogName(pszNew));
    return nResult;
}

extern "C" int renameat2(int nOldDir, const char* pszOld, int nNewDir, const char* pszNew, unsigned int nFlags)
{
    static const auto pfnRenameat2 = Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    // With RefuseRenameFlags a call whose flags are 0 still goes through, so a plain rename
    // remains possible.
    if (g_failRename || (g_refuseRenameFlags && nFlags != 0)) {
        errno = g_failRename ? EIO : EINVAL;
        return -1;
    }
    const int nResult = pfnRenameat2(nOldDir, pszOld, nNewDir, pszNew, nFlags);
    if (nResult == 0)
        AddIfLogging("rename " + LogName(pszOld) + " -> " + LogName(pszNew)
                     + (nFlags == RENAME_EXCHANGE ? " exchange" : nFlags == RENAME_NOREPLACE ? " noreplace" : ""));
    return nResult;
}

extern "C" int unlinkat(int nDir, const char* pszPath, int nFlags)
{
    static const auto pfnUnlinkat = Next<int (*)(int, const char*, int)>("unlinkat");
    const int nResult = pfnUnlinkat(nDir, pszPath, nFlags);
    if (nResult == 0)
        AddIfLogging("unlink " + LogName(pszPath));
    return nResult;
}

// Only the closes of a regular file open for writing are logged: the MP3's
// descriptor, not the WAV's or the folder's.
extern "C" int close(int fd)
{
    static const auto pfnClose = Next<int (*)(int)>("close");
    struct stat st;
    // Asked before the real close, since afterwards the descriptor no longer says what it was. A
    // file open for both reading and writing counts as writable.
    const bool bWritable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY;
    const int nResult = pfnClose(fd);
    if (nResult == 0 && bWritable)
        AddIfLogging("close file");
    return nResult;
}

lame_global_flags* CDECL lame_init(void)
{
    static const auto pfnInit = Next<lame_global_flags* (*)()>("lame_init");
    return g_failInit ? nullptr : pfnInit();
}

int CDECL lame_set_errorf(lame_global_flags* gfp, lame_report_function pfnReport)
{
    static const auto pfnSet = Next<int (*)(lame_global_flags*, lame_report_function)>("lame_set_errorf");
    // Kept even while no fault is armed, because the encoder gets its error function before its
    // parameters are set up, where FailInitParams needs it.
    g_errorf = pfnReport;
    return pfnSet(gfp, pfnReport);
}

int CDECL lame_init_params(lame_global_flags* gfp)
{
    static const auto pfnInitParams = Next<int (*)(lame_global_flags*)>("lame_init_params");
    if (!g_failInitParams)
        return pfnInitParams(gfp);
    // Without an error function the call fails silently. The rate and bitrate are read back from
    // the encoder, so the text shows what the caller really set.
    if (lame_report_function pfnReport = g_errorf)
        Report(pfnReport, "lame_init_params: %d Hz, %d kbit/s refused\n", lame_get_in_samplerate(gfp),
               lame_get_brate(gfp));
    return -1;
}

int CDECL lame_encode_buffer_float(lame_global_flags* gfp, const float pcm_l[], const float pcm_r[],
                                   const int nsamples, unsigned char* mp3buf, const int mp3buf_size)
{
    static const auto pfnEncode = Next<int (*)(lame_global_flags*, const float*, const float*, int,
                                               unsigned char*, int)>("lame_encode_buffer_float");
    const int nFrom = g_failEncodeFrom;
    // With n = 2 the first call raises the count to 1 and is passed on; the second makes it 2 and
    // fails, as do those after it until Reset.
    if (nFrom > 0 && ++g_encodeCalls >= nFrom)
        return -1;
    return pfnEncode(gfp, pcm_l, pcm_r, nsamples, mp3buf, mp3buf_size);
}

int CDECL lame_encode_flush(lame_global_flags* gfp, unsigned char* mp3buf, int size)
{
    static const auto pfnFlush = Next<int (*)(lame_global_flags*, unsigned char*, int)>("lame_encode_flush");
    return g_failFlush ? -1 : pfnFlush(gfp, mp3buf, size);
}
