// The Windows layer's file times: FILETIME (100 ns units since 1601) to and
// from the layer's seconds and nanoseconds since 1970.
#pragma once

#include "nlibrary/platform/clock.h"
#include "nlibrary/platform/windows/wide.h"

// 100 ns units from 1601-01-01 to 1970-01-01.
constexpr int64_t kNFileTimeEpoch = 116444736000000000LL;

inline NFileTime NFromSystemFileTime(const FILETIME& file) {
    const int64_t units = static_cast<int64_t>((static_cast<uint64_t>(file.dwHighDateTime) << 32) |
                                               file.dwLowDateTime) -
                          kNFileTimeEpoch;
    NFileTime result;
    int64_t seconds = units / 10000000;
    int64_t rest = units % 10000000;
    if (rest < 0) {
        rest += 10000000;
        --seconds;
    }
    result.seconds = seconds;
    result.nanoseconds = static_cast<uint32_t>(rest * 100);
    return result;
}

inline FILETIME NToSystemFileTime(const NFileTime& time) {
    const uint64_t units =
        static_cast<uint64_t>(time.seconds * 10000000 + time.nanoseconds / 100 + kNFileTimeEpoch);
    FILETIME file;
    file.dwLowDateTime = static_cast<DWORD>(units);
    file.dwHighDateTime = static_cast<DWORD>(units >> 32);
    return file;
}
