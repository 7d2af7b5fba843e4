// The program's connection to the X server, found by its socket once the platform plugin has made
// it. Qt's X plugin and Xlib end the process with exit(1) when that connection breaks, and so may
// other libraries for reasons of their own: whether the server went away, or dropped this client,
// is then a question for the socket, which any thread may ask at any moment (inside exit() too).
#pragma once

#include <sys/types.h>

namespace app {

class DisplayConnection
{
public:
    // The sockets of this process whose peer is an X server (the one DISPLAY names, over a local
    // socket or TCP). None when the program does not talk to X.
    static DisplayConnection find();

    // The peer closed the connection, or the socket is no longer the one found. Only system
    // calls that never block or allocate.
    bool broken() const;
    // Only the first: the server hung up. A socket the program closed itself (a library's own
    // connection that it no longer needs) does not count, so that a healthy program is never
    // judged without its display.
    bool serverHungUp() const;

private:
    struct Socket
    {
        int fd = -1;
        dev_t device = 0;
        ino_t inode = 0;
    };
    static constexpr int kMaxSockets = 4;
    Socket m_sockets[kMaxSockets];
    int m_count = 0;
};

} // namespace app
