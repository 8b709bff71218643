/*
 * Takes the name from the /proc/self/exe link once, on the first call; later calls return the same
 * pointer.
 */
#include "afx/core/AfxAppName.h"

#include <string>
#include <unistd.h>

LPCTSTR AfxGetAppName()
{
    static const std::string name = [] {
        char path[4096];
        ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        std::string file = n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string("kavro");
        file = file.substr(file.rfind('/') + 1);
        size_t dot = file.rfind('.');
        // Only the last extension goes: "a.b.exe" gives "a.b", while ".tool" stays whole.
        return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
    }();
    return name.c_str();
}
