/*
 * Lets runtime code reach the current run's directory and end that run without handling an
 * Instance itself.
 */
#include "runtime/run_ground.h"

#include <cstdarg>

#include "host/end_run.h"
#include "host/instance.h"
#include "host/notify.h"
#include "platform/files.h"
#include "runtime/formatted_text.h"

namespace tarvo {

constinit thread_local RunHeap* current_run_heap = nullptr;

SystemHandle run_directory_fd() {
    Instance* r = current_instance();
    return r ? r->directory.fd() : WORKING_DIRECTORY;
}

void run_out_of_memory() { out_of_memory(); }

void fail_run(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormattedText message(format, args);
    va_end(args);
    // The text is already formatted; passing it through "%s" keeps a percent sign in it from being
    // read as a conversion.
    fatal_error("%s", message.text());
}

void end_run_if_stopped() {
    if (stop_requested()) end_run(1);
}

}  // namespace tarvo
