// Stand-in for the Windows build of Linux-only tests (see posix_compat.h).
#pragma once
struct statvfs {
    unsigned long f_fsid = 0, f_blocks = 0, f_frsize = 0, f_bavail = 0, f_bsize = 0;
};
inline int statvfs(const char*, struct statvfs*) {
    return -1;
}
