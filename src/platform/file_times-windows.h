// Inside the Windows bodies: FILETIME (100 ns since 1601-01-01 UTC) and the
// layer's WallTime (seconds and nanoseconds since 1970).
#pragma once

#include <windows.h>

#include <cerrno>
#include <cstdint>

#include "platform/wall_clock.h"

namespace tarvo {

constexpr int64_t TICKS_PER_SECOND = 10000000;
constexpr int64_t SECONDS_1601_TO_1970 = 11644473600;

inline int64_t ticks_of(FILETIME time) {
    return static_cast<int64_t>((uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

inline WallTime wall_time_of(FILETIME time) {
    int64_t ticks = ticks_of(time);
    return WallTime{ticks / TICKS_PER_SECOND - SECONDS_1601_TO_1970,
                    static_cast<long>(ticks % TICKS_PER_SECOND * 100)};
}

// false (EINVAL) for a moment before 1601 or too far ahead for FILETIME; the
// nanoseconds below 100 are dropped, as the file system keeps none.
inline bool file_time_of(WallTime time, FILETIME* out) {
    constexpr int64_t LAST = INT64_MAX / TICKS_PER_SECOND - SECONDS_1601_TO_1970 - 1;
    if (time.seconds < -SECONDS_1601_TO_1970 || time.seconds > LAST) {
        errno = EINVAL;
        return false;
    }
    auto ticks = static_cast<uint64_t>((time.seconds + SECONDS_1601_TO_1970) * TICKS_PER_SECOND + time.nanoseconds / 100);
    out->dwLowDateTime = static_cast<DWORD>(ticks);
    out->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return true;
}

}  // namespace tarvo
