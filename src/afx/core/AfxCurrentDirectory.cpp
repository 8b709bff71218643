#include "afx/core/AfxCurrentDirectory.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

DWORD GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer)
{
    // getcwd needs a buffer at least as long as the path, which has no fixed
    // bound here, so grow one until the path fits.
    std::string path(256, '\0');
    while (!getcwd(path.data(), path.size())) {
        if (errno != ERANGE)
            return 0;
        path.resize(path.size() * 2);
    }
    size_t length = std::strlen(path.c_str());
    if (length + 1 > nBufferLength)
        return static_cast<DWORD>(length + 1);
    std::memcpy(lpBuffer, path.c_str(), length + 1);
    return static_cast<DWORD>(length);
}
