#include "host/end_run.h"

#include "host/instance.h"
#include "tarvo/quernex.h"

namespace tarvo {

void end_run(int status) { throw RunEnded{status}; }

void at_run_exit(void (*function)(void* context), void* context) {
    run().exit_functions.push_back({function, context});
}

void finish_run() {
    Instance& r = run();
    quernex_end_tools();
    while (!r.exit_functions.empty()) {
        ExitFunction f = r.exit_functions.back();
        r.exit_functions.pop_back();
        f.function(f.context);
    }
}

}  // namespace tarvo
