/*
 * Both the listening socket and the probe build their address from a path first; a path that does
 * not fit yields no socket, so the result is the same as when a system call fails.
 */
#include "UnixSocket.h"

#include <QFile>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>

namespace {

std::optional<sockaddr_un> AddressOf(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The >= leaves room for the closing zero, which the {} above supplies: with Linux's 108
    // bytes, a name of 107 fits and 108 is refused.
    if (name.size() >= static_cast<qsizetype>(sizeof(address.sun_path)))
        return std::nullopt;
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    return address;
}

} // namespace

UnixSocket::UnixSocket(const QString& path)
{
    const std::optional<sockaddr_un> address = AddressOf(path);
    m_fd = address ? socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    if (m_fd >= 0
        && (bind(m_fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 || listen(m_fd, 4) != 0)) {
        // Listening() and the destructor go by m_fd alone, so a half-made socket must end as -1.
        close(m_fd);
        m_fd = -1;
    }
}

UnixSocket::~UnixSocket()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool UnixSocket::Answers(const QString& path)
{
    const std::optional<sockaddr_un> address = AddressOf(path);
    const int fd = address ? socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    // The kernel completes the connection from the listen queue, without an accept; a socket file
    // nobody listens on refuses it.
    const bool connected = fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0;
    if (fd >= 0)
        close(fd);
    return connected;
}
