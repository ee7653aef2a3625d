// Stand-in for the Windows build of Linux-only tests (see posix_compat.h):
// no converter opens, so comparisons with iconv are left out.
#pragma once
#include <cstddef>
using iconv_t = void*;
inline iconv_t iconv_open(const char*, const char*) {
    return reinterpret_cast<iconv_t>(-1);
}
inline size_t iconv(iconv_t, char**, size_t*, char**, size_t*) {
    return static_cast<size_t>(-1);
}
inline int iconv_close(iconv_t) {
    return 0;
}
