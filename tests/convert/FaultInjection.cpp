#include "FaultInjection.h"

#include <lame/lame.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

std::atomic<bool> g_failReads{ false };
std::string g_readPath;          // canonical path; written only while unarmed
long long g_readOffset = 0;
std::atomic<bool> g_failInit{ false };
std::atomic<bool> g_failInitParams{ false };
std::atomic<int> g_failEncodeFrom{ 0 };
std::atomic<int> g_encodeCalls{ 0 };
std::atomic<bool> g_failFlush{ false };
std::atomic<lame_report_function> g_errorf{ nullptr };

// The next definition of a function after this program's: the real one.
template <typename F>
F Next(const char* pszName)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, pszName));
}

bool IsFailingRead(int fd)
{
    char szLink[64];
    char szPath[PATH_MAX];
    std::snprintf(szLink, sizeof szLink, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(szLink, szPath, sizeof szPath - 1);
    if (n <= 0)
        return false;
    szPath[n] = '\0';
    return g_readPath == szPath && ::lseek(fd, 0, SEEK_CUR) >= g_readOffset;
}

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
    char szPath[PATH_MAX];
    g_readPath = ::realpath(path.c_str(), szPath) ? szPath : path;
    g_readOffset = nOffset;
    g_failReads = true;
}

void FailLameInit() { g_failInit = true; }
void FailInitParams() { g_failInitParams = true; }
void FailFlush() { g_failFlush = true; }

void FailEncodeFromCall(int n)
{
    g_encodeCalls = 0;
    g_failEncodeFrom = n;
}

void Reset()
{
    g_failReads = false;
    g_failInit = false;
    g_failInitParams = false;
    g_failEncodeFrom = 0;
    g_failFlush = false;
}

} // namespace FaultInjection

extern "C" ssize_t read(int fd, void* pBuffer, size_t nCount)
{
    static const auto pfnRead = Next<ssize_t (*)(int, void*, size_t)>("read");
    if (g_failReads && IsFailingRead(fd)) {
        errno = EIO;
        return -1;
    }
    return pfnRead(fd, pBuffer, nCount);
}

lame_global_flags* CDECL lame_init(void)
{
    static const auto pfnInit = Next<lame_global_flags* (*)()>("lame_init");
    return g_failInit ? nullptr : pfnInit();
}

int CDECL lame_set_errorf(lame_global_flags* gfp, lame_report_function pfnReport)
{
    static const auto pfnSet = Next<int (*)(lame_global_flags*, lame_report_function)>("lame_set_errorf");
    g_errorf = pfnReport;
    return pfnSet(gfp, pfnReport);
}

int CDECL lame_init_params(lame_global_flags* gfp)
{
    static const auto pfnInitParams = Next<int (*)(lame_global_flags*)>("lame_init_params");
    if (!g_failInitParams)
        return pfnInitParams(gfp);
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
    if (nFrom > 0 && ++g_encodeCalls >= nFrom)
        return -1;
    return pfnEncode(gfp, pcm_l, pcm_r, nsamples, mp3buf, mp3buf_size);
}

int CDECL lame_encode_flush(lame_global_flags* gfp, unsigned char* mp3buf, int size)
{
    static const auto pfnFlush = Next<int (*)(lame_global_flags*, unsigned char*, int)>("lame_encode_flush");
    return g_failFlush ? -1 : pfnFlush(gfp, mp3buf, size);
}
