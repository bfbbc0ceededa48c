#include "exec/launcher.h"

namespace tarvo {

int launch_program(const char*, char*, const HostCallbacks&) { return 1; }

}  // namespace tarvo
