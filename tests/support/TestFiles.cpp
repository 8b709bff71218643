/*
 * Reads, writes and inspects files through streams, stat calls and std::filesystem, and asks the
 * outside tool mpg123 how long an MP3 is. Nothing is shared between the functions. Most report
 * failure in the return value, but FolderEntries throws when the folder cannot be opened.
 */
#include "support/TestFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

std::vector<BYTE> ReadBytes(const std::string& path)
{
    // In large blocks: the benchmark reads its whole input this way too.
    std::vector<BYTE> bytes;
    std::ifstream in(path, std::ios::binary);
    char block[65536];
    // The last block is short and sets the fail state, so gcount decides: 70000 bytes arrive as
    // 65536 and then 4464.
    while (in.read(block, sizeof block) || in.gcount() > 0)
        bytes.insert(bytes.end(), block, block + in.gcount());
    return bytes;
}

void WriteText(const std::string& path, const std::string& text)
{
    // The temporary stream closes at the end of the statement, so the text is flushed before the
    // caller goes on.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void WriteBytes(const std::string& path, const std::vector<BYTE>& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool PathExists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

mode_t ModeOf(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

long long FileSize(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

std::vector<std::string> FolderEntries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

bool HaveTool(const char* pszName)
{
    // "command" is a shell builtin, hence the shell here.
    return std::system((std::string("command -v ") + pszName + " >/dev/null 2>&1").c_str()) == 0;
}

long long DecodedFrames(const std::string& mp3)
{
    // mpg123 -s writes 16-bit samples to its standard output; no shell in
    // between, so any file name is passed as it is.
    int fds[2];
    // Close-on-exec keeps both pipe ends out of mpg123; only the copy made on its standard output
    // survives.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const char* argv[] = { "mpg123", "-q", "-s", "-m", mp3.c_str(), nullptr };
    pid_t pid = -1;
    const int nError = ::posix_spawnp(&pid, "mpg123", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    long long nBytes = 0;
    if (nError == 0) {
        char block[65536];
        ssize_t n;
        // Ends at 0, which comes only because the parent closed its own write end. An interrupted
        // read adds nothing and is retried.
        while ((n = ::read(fds[0], block, sizeof block)) > 0 || (n < 0 && errno == EINTR))
            nBytes += n > 0 ? n : 0;
    }
    ::close(fds[0]);
    if (nError != 0)
        return -1;
    // Reaped only after the pipe is drained: a child blocked on a full pipe would never exit.
    int status = 0;
    while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? nBytes / 2 : -1;
}
