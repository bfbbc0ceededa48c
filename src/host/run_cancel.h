// Whether a run has been asked to stop: by the host's cancel object, which
// other threads and signal handlers write, or by the run itself, when a poll
// answered nonzero or a quit message ended a wait.
#pragma once

#include "platform/cancel_flag.h"

namespace tarvo {

struct RunCancel {
    const CancelFlag* host = nullptr;  // the host's, or nullptr; outlives the run
    int own = 0;                       // 1 once the run asked itself

    int requests() const { return (host ? host->requests() : 0) + own; }
    bool requested() const { return requests() != 0; }
};

}  // namespace tarvo
