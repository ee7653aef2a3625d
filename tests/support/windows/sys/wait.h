// Stand-in for the Windows build of Linux-only tests (see posix_compat.h).
#pragma once

#define WIFEXITED(s) (((s)&0x7F) == 0)
#define WEXITSTATUS(s) (((s) >> 8) & 0xFF)
#define WIFSIGNALED(s) (((s)&0x7F) != 0)
#define WTERMSIG(s) ((s)&0x7F)
inline int fork() {
    return -1;
}
inline int waitpid(int, int*, int) {
    return -1;
}
inline void _exit_child(int) {}
