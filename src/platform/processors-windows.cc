#include "platform/processors.h"

#include <windows.h>

#include <bit>

namespace tarvo {

// The process's mask covers its processor group, which is all of a machine
// of up to 64 processors; beyond, the active processors of every group.
int AffinityProcessorCount() {
    DWORD_PTR process = 0, system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
        int count = std::popcount(static_cast<unsigned long long>(process));
        if (count < 64) return count;
    }
    DWORD active = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return active > 0 ? static_cast<int>(active) : 1;
}

}  // namespace tarvo
