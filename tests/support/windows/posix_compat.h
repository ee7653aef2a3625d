// The POSIX names that Linux-only tests use, for the Windows build of the
// tests: enough to compile them. Those tests skip themselves on Windows
// before they reach any of these, except setenv, unsetenv and mkdir, which
// work. Forced into every test source of the Windows build.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <direct.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && std::getenv(name))
        return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}
inline int unsetenv(const char* name) {
    return _putenv_s(name, "") == 0 ? 0 : -1;
}
inline int mkdir(const char* path, int) {
    return _mkdir(path);
}

using id_t = unsigned;
using uid_t = unsigned;
inline int readlink(const char*, char*, size_t) {
    errno = ENOSYS;
    return -1;
}
inline int symlink(const char*, const char*) {
    errno = ENOSYS;
    return -1;
}
inline int mkfifo(const char*, int) {
    errno = ENOSYS;
    return -1;
}
constexpr int F_GETFD = 1;
constexpr int FD_CLOEXEC = 1;
inline int fcntl(int, int, ...) {
    errno = ENOSYS;
    return -1;
}
inline int lstat(const char* path, struct stat* info) {
    return stat(path, info);
}
inline int gettid() {
    return 0;
}
inline unsigned getuid() {
    return 0;
}
inline unsigned geteuid() {
    return 0;
}
#ifndef popen
inline FILE* popen(const char* command, const char* mode) {
    return _popen(command, mode);
}
inline int pclose(FILE* stream) {
    return _pclose(stream);
}
#endif
constexpr int _SC_PAGESIZE = 30;
constexpr int _SC_PHYS_PAGES = 85;
inline long sysconf(int) {
    return -1;
}
