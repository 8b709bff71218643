// UnixSocket: the stream sockets in a folder that a display server listens
// on, for the tests that stand in for one (a compositor that answers, or one
// that is gone) or wait for one.
#pragma once

#include <QString>

class UnixSocket
{
public:
    // Listens at path (a new socket file) from now on; Listening() tells
    // whether it could.
    explicit UnixSocket(const QString& path);
    ~UnixSocket();   // stops listening; the socket file stays, answering no one
    UnixSocket(const UnixSocket&) = delete;
    UnixSocket& operator=(const UnixSocket&) = delete;

    bool Listening() const { return m_fd >= 0; }

    // True when a client can connect to the socket at path.
    static bool Answers(const QString& path);

private:
    int m_fd = -1;
};
