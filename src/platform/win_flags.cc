/*
 * Builds the flag word from one process-wide atomic switch that tests can flip.
 */
#include "platform/win_flags.h"

#include <atomic>

namespace tarvo {

namespace {
std::atomic<bool> standard_mode{false};
}

uint32_t GetWinFlags() { return WF_PMODE | (standard_mode ? WF_STANDARD : WF_ENHANCED); }

void testing_select_standard_mode(bool standard) { standard_mode = standard; }

}  // namespace tarvo
