// The library's entry points. No exception of any kind crosses them.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>

#include "driver/diagnostics.h"
#include "host/cancel.h"
#include "host/editor_read.h"
#include "host/end_run.h"
#include "host/export.h"
#include "host/host_record.h"
#include "host/instance.h"
#include "host/notify.h"
#include "host/output.h"
#include "host/problem.h"
#include "host/run_make.h"
#include "host/trampolines.h"
#include "makefile/read_recorder.h"
#include "platform/message_box.h"
#include "platform/program.h"
#include "tarvo/legacy.h"
#include "tarvo/tarvo.h"

namespace tarvo {
namespace {

// Runs the make on the current instance and gives the status. Every way out
// of the engine but the driver's own return arrives here as an exception.
int run_to_status(int argc, char** argv) {
    try {
        run().env.load_process_environment();
        return run_make(argc, argv);
    } catch (const RunEnded& ended) {
        return ended.status;
    } catch (const std::bad_alloc&) {
        // Memory outside the run's heap ran out: report it like any other.
        try {
            out_of_memory();
        } catch (const RunEnded& ended) {
            return ended.status;
        } catch (...) {
        }
    } catch (...) {
    }
    return 1;
}

// The run's end: the tool library is told, the exit functions run.
void finish(int& status) {
    try {
        finish_run();
    } catch (const RunEnded& ended) {
        status = ended.status;
    } catch (...) {
        status = 1;
    }
}

bool arguments_usable(int argc, char** argv) {
    if (argc < 0) return false;
    if (argc > 0 && !argv) return false;
    for (int i = 0; i < argc; ++i)
        if (!argv[i]) return false;
    return true;
}

// The record grows at its end with no padding anywhere, so that a field's
// place never depends on the compiler that built the host.
static_assert(offsetof(TarvoRunOptions, reserved0) == offsetof(TarvoRunOptions, assume_made_newer) + 4);
static_assert(offsetof(TarvoRunOptions, rule_fn) == offsetof(TarvoRunOptions, reserved0) + 4);
static_assert(offsetof(TarvoRunOptions, reserved1) == offsetof(TarvoRunOptions, poll_interval_ms) + 4);
static_assert(offsetof(TarvoRunOptions, directory) == offsetof(TarvoRunOptions, problem_fn) + sizeof(void*));
static_assert(offsetof(TarvoRunOptions, build_log) == offsetof(TarvoRunOptions, activity_event_fn) + sizeof(void*));
static_assert(offsetof(TarvoRunOptions, jobserver) == offsetof(TarvoRunOptions, build_log) + sizeof(void*));
static_assert(offsetof(TarvoRunOptions, keep_going) == offsetof(TarvoRunOptions, jobserver) + 4);
static_assert(offsetof(TarvoRunOptions, why) == offsetof(TarvoRunOptions, keep_going) + 4);
static_assert(sizeof(TarvoRunOptions) == offsetof(TarvoRunOptions, why) + sizeof(void*));

// The host's record as this library declares it: the fields past the host's
// size, or all of them for a NULL record, keep their default of 0. A longer
// record with more than zeros past the known fields is noted in refused.
TarvoRunOptions read_run_options(const TarvoRunOptions* options, RefusedRecord* refused = nullptr) {
    TarvoRunOptions own{};
    if (options && !copy_host_record(&own, sizeof own, options, options->size) && refused)
        *refused = RefusedRecord{"run options", options->size, static_cast<uint32_t>(sizeof own)};
    own.size = sizeof own;
    return own;
}

// No run to report through: the record and the pieces are the ones a run
// out of memory gives, made without memory.
void report_no_run(const HostCallbacks& callbacks, const TarvoRunOptions& options) {
    static const char MESSAGE[] = "out of memory";
    static const char* const PIECES[] = {"Error: ", MESSAGE, "\r\n"};
    Problem problem{MESSAGE_ERROR, MESSAGE};
    if (options.problem_fn) {
        TarvoProblemEvent event = problem_event(problem, nullptr);
        options.problem_fn(options.context, &event);
    } else if (callbacks.message_fn) {
        MessageRecord record = message_record(problem);
        callbacks.message_fn(&record);
    }
    for (const char* piece : PIECES) {
        if (options.diagnostic_output_fn) options.diagnostic_output_fn(options.context, piece);
        else if (options.output_stream_fn) options.output_stream_fn(options.context, TARVO_STREAM_RUN, piece);
        else if (callbacks.output_fn) callbacks.output_fn(piece);
    }
}

int entry(int argc, char** argv, const HostCallbacks* callbacks, const TarvoRunOptions* options,
          ReadRecorder* recorder = nullptr) {
    if (!callbacks || callbacks->version != HOST_RECORD_VERSION) {
        MessageBox("Fatal Error: IDE Using Improper Version of VANTORI", "Version Control");
        return 1;
    }
    if (!arguments_usable(argc, argv)) return 1;
    Instance* instance = create_instance();
    if (!instance) {
        report_no_run(*callbacks, read_run_options(options));
        return 1;
    }
    // A callback or tool may start a build of its own on this thread: the
    // outer run is current again once the inner one is over.
    Instance* outer = current_instance();
    instance->outer = outer;
    use_instance(instance);
    instance->live = *callbacks;
    instance->run_options = read_run_options(options, &instance->refused_record);
    route_to_variants(instance->live, instance->run_options);
    instance->cancel.host = cancel_flag_of(instance->run_options.cancel);
    // A host that keeps the run to its own thread for file times does so
    // for memory too.
    instance->heap.allow_page_filler(instance->run_options.stat_threads != 1);
    instance->poll_counter = 0;
    // A build for an editor (make_goals) takes its texts and records nothing.
    instance->reader.text_source = recorder;
    if (recorder && !recorder->walks_goals) instance->reader.recorder = recorder;
    int status = run_to_status(argc, argv);
    flush_output();
    finish(status);
    flush_output();  // what an exit function printed
    destroy_instance(instance);
    use_instance(outer);
    if (!outer) end_program_waits();
    return status;
}

}  // namespace

int run_recorded_read(int argc, char** argv, const HostCallbacks& callbacks, const TarvoRunOptions& options,
                      ReadRecorder& recorder) {
    try {
        return entry(argc, argv, &callbacks, &options, &recorder);
    } catch (...) {
        return 1;
    }
}

}  // namespace tarvo

TARVO_EXPORT uint16_t TARVO_VERSION(void) { return 0; }

TARVO_EXPORT int tarvo_run(int argc, char** argv, const HostCallbacks* callbacks,
                           const TarvoRunOptions* options) {
    try {
        return tarvo::entry(argc, argv, callbacks, options);
    } catch (...) {
        return 1;
    }
}

TARVO_EXPORT int TARVO_ENTRY(int argc, char** argv, const HostCallbacks* callbacks) {
    return tarvo_run(argc, argv, callbacks, nullptr);
}

TARVO_EXPORT void tarvo_run_options_init(TarvoRunOptions* options) {
    if (!options) return;
    *options = TarvoRunOptions{};
    options->size = sizeof *options;
}

TARVO_EXPORT uint32_t tarvo_run_options_size(void) { return sizeof(TarvoRunOptions); }

TARVO_EXPORT const char* tarvo_version(void) { return TARVO_PACKAGE_VERSION; }

TARVO_EXPORT int WEP(int) { return 1; }

TARVO_EXPORT uint16_t VANTORI_VERSION(void) { return 3; }
