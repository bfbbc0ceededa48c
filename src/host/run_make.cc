#include "host/run_make.h"

#include <exception>

#include "driver/diagnostics.h"
#include "driver/driver.h"
#include "host/end_run.h"
#include "host/instance.h"
#include "host/stack_switch.h"
#include "host/trampolines.h"

namespace tarvo {

namespace {

void drive_on_private_stack(void* context) {
    PrivateStack& s = static_cast<Instance*>(context)->stack;
    s.status = run_driver(s.argc, s.argv);
}

}  // namespace

// Only stack_mode 1 moves the run. A host's 2 stays as it is and means no
// more than 0: the run never switched, so there is no stack to go back to
// (call_on_host_stack then calls straight through).
int run_make(int argc, char** argv) {
    Instance& r = run();
    if (r.live.stack_mode != STACK_MODE_PRIVATE) return run_driver(argc, argv);
    // Before anything changes, so that the failure is reported the ordinary way.
    if (!create_private_stack()) out_of_memory();
    r.stack.argc = argc;
    r.stack.argv = argv;
    r.switched = true;
    r.live.stack_mode = STACK_MODE_SWITCHED;
    r.saved = r.live;
    install_trampolines(r.live);
    // Back on the host's stack: what ended the run there is thrown again
    // here, where TARVO_ENTRY ends the run as it ends every other.
    std::exception_ptr ended = run_on_private_stack(drive_on_private_stack, &r);
    if (ended) std::rethrow_exception(ended);
    return r.stack.status;
}

}  // namespace tarvo
