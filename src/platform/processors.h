// How many processors the process may run on.
#pragma once

namespace tarvo {

// The processors in the calling thread's affinity mask; at least 1.
int AffinityProcessorCount();

}  // namespace tarvo
