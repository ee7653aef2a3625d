// Stand-in for the Windows build of Linux-only tests (see posix_compat.h).
#pragma once
#define PRIO_PROCESS 0
inline int getpriority(int, unsigned) {
    return 0;
}
inline int setpriority(int, unsigned, int) {
    return -1;
}
