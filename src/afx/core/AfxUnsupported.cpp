#include "afx/core/AfxUnsupported.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void AfxUnsupported(const char* format, ...)
{
    // Formatted first, so the line goes out in one write even while other
    // threads write to standard error.
    char line[1024];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "%s\n", line);
    std::abort();
}
