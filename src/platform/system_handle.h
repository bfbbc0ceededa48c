// What the system names an open file, directory, pipe or event by: a
// descriptor on POSIX, a HANDLE's value on Windows. The layers above only
// hold it, hand it back and compare it with NO_HANDLE; the platform's
// bodies alone look inside.
#pragma once

#include <cstdint>

namespace tarvo {

#if defined(_WIN32)
using SystemHandle = std::intptr_t;
#else
using SystemHandle = int;
#endif

// No handle, and what a call that opens one gives when it fails.
constexpr SystemHandle NO_HANDLE = -1;

}  // namespace tarvo
