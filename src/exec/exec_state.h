// The command runner's state within a run.
#pragma once

namespace tarvo {

struct ExecState {
};

}  // namespace tarvo
