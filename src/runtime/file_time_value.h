// A file's time as the engine compares it, and its special values. It sits
// below the makefile's database, which keeps a time per target; reading and
// printing times is the engine's (engine/file_time.h).
#pragma once

#include <cstdint>
#include <limits>

namespace tarvo {

// Nanoseconds on the engine's scale (see engine/file_time.h).
using FileTime = int64_t;

// The two lowest values, so that every real time keeps its own value and
// order (times before 1970 are negative) and a missing file is older than
// every file that exists.
constexpr FileTime TIME_UNKNOWN = std::numeric_limits<FileTime>::min();  // not looked up yet
constexpr FileTime TIME_MISSING = TIME_UNKNOWN + 1;                      // no such file

// Later than every file: a target counts as this once its commands are
// handed on in a run that plans a whole build (assume_made_newer); its file
// is not looked up again.
constexpr FileTime TIME_NEWEST = INT64_MAX;

constexpr int64_t NANOS_PER_SECOND = 1000000000;

}  // namespace tarvo
