// File times on the make engine's scale: nanoseconds since 1970-01-01
// 00:00:00 read on the local calendar (no zone or daylight adjustment), plus
// a fixed seven hours. Whole seconds of it are the figures the engine prints.
#pragma once

#include <cstdint>

namespace tarvo {

using FileTime = int64_t;

constexpr FileTime TIME_UNKNOWN = 0;  // not looked up yet
constexpr FileTime TIME_MISSING = 1;  // no such file: older than every file

constexpr int64_t NANOS_PER_SECOND = 1000000000;

}  // namespace tarvo
