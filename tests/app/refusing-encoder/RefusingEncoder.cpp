// A library the end-to-end tests preload into the real program to make LAME
// refuse every file when its parameters are set, with a report through the
// encoder's error function, as LAME reports its own faults. No file the
// program can be given makes this LAME 3.100 report anything, and the
// message box that carries such a report is what the test looks at.
#include <lame/lame.h>

#include <cstdarg>
#include <dlfcn.h>

namespace {

lame_report_function g_pfnReport = nullptr;

void Report(const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    g_pfnReport(pszFormat, args);
    va_end(args);
}

} // namespace

int CDECL lame_set_errorf(lame_global_flags* gfp, lame_report_function pfnReport)
{
    static const auto pfnSet
        = reinterpret_cast<int (*)(lame_global_flags*, lame_report_function)>(::dlsym(RTLD_NEXT, "lame_set_errorf"));
    g_pfnReport = pfnReport;
    return pfnSet(gfp, pfnReport);
}

int CDECL lame_init_params(lame_global_flags*)
{
    if (g_pfnReport)
        Report("Error: this encoder refuses every file.\n");
    return -1;
}
