// Stand-in for the Windows build of Linux-only tests (see posix_compat.h).
#pragma once
struct pollfd {
    int fd;
    short events, revents;
};
#define POLLIN 1
#define POLLOUT 4
#define POLLHUP 16
#define POLLERR 8
inline int poll(pollfd*, unsigned, int) {
    return -1;
}
