// How the layer fails loudly. A use it does not carry out (a flag, a style,
// a message, a call in the wrong state or on the wrong thread) ends the
// process at once with one line on standard error naming the call, instead
// of going on with a silent stand-in.
#pragma once

// Writes the printf-style message and a line end to standard error, then
// aborts.
[[noreturn]] void AfxUnsupported(const char* format, ...) __attribute__((format(printf, 1, 2)));

// AfxUnsupported(format, ...) unless cond holds.
#define AFX_VERIFY(cond, ...)            \
    do {                                 \
        if (!(cond))                     \
            AfxUnsupported(__VA_ARGS__); \
    } while (false)
