// The system's configuration flags.
#pragma once

#include <cstdint>

namespace tarvo {

constexpr uint32_t WF_PMODE = 0x0001;
constexpr uint32_t WF_STANDARD = 0x0010;
constexpr uint32_t WF_ENHANCED = 0x0020;

// Protected mode and 386 enhanced mode, unless a test has selected standard mode.
uint32_t GetWinFlags();

// Testing: makes GetWinFlags report standard mode (true) or enhanced mode.
void testing_select_standard_mode(bool standard);

}  // namespace tarvo
