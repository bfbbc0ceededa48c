// The Instance: every mutable value of one run, of every subsystem. It is
// built fresh for each run, so every run starts from the load-time state, and
// nothing of a run outlives it.
#pragma once

#include <cstdint>
#include <vector>

#include "host/options.h"
#include "engine/failed_targets.h"
#include "engine/local_time.h"
#include "engine/target_log.h"
#include "engine/time_prefetch.h"
#include "exec/exec_state.h"
#include "host/host_record.h"
#include "host/output.h"
#include "host/run_cancel.h"
#include "host/problem.h"
#include "host/read_place.h"
#include "host/stack_state.h"
#include "makefile/database.h"
#include "makefile/reader_state.h"
#include "platform/run_directory.h"
#include "runtime/environment.h"
#include "runtime/heap.h"
#include "runtime/memory.h"
#include "tarvo/tarvo.h"

namespace tarvo {

struct ExitFunction {
    void (*function)(void* context);
    void* context;
};

struct Instance {
    // First, so that it is destroyed last: everything below lives on it.
    RunHeap heap;
    // Next, so that it outlives the threads that read file times from it.
    RunDirectory directory;

    uint16_t task = 0;
    HostCallbacks live{};   // what every notification reads
    HostCallbacks saved{};  // the host's own record, kept when the run switches stacks
    TarvoRunOptions run_options{};  // the host's options, every field the host left out 0
    RefusedRecord refused_record;   // reported as soon as the run can report anything
    bool switched = false;
    uint16_t poll_counter = 0;
    RunCancel cancel;
    // The run this one was started inside on the same thread (from a host
    // callback or a tool), or nullptr.
    Instance* outer = nullptr;
    PrivateStack stack;

    OutputStream out;
    // Where the run's output goes in place of the host while a job of a
    // parallel build prints; nullptr: to the host.
    OutputCapture* capture = nullptr;
    // The target's command line running now, for the place of a problem;
    // nullptr outside every target's lines.
    const CommandPlace* command_place = nullptr;
    Environment env;
    Options options;
    Database db;
    ReaderState reader;
    // Where reading is, for an error's prefix; nullptr before anything is read.
    ReadPlaceFunction read_place = nullptr;
    // The run ran out of memory: an editor's read does not go on after that
    // error as after a reading error.
    bool out_of_memory_reported = false;
    LocalTimeCache local_time;
    // The latest reading of the clock by a file time's future check.
    FileTime clock_seen = TIME_MISSING;
    TimePrefetch prefetch;
    ExecState exec;
    FailedTargets failed_targets;
    // The build log and what the walk keeps of it; on the heap above.
    TargetLogState target_log;
    std::vector<ExitFunction, RunAllocator<ExitFunction>> exit_functions;
};

// The thread's current run, behind the accessors below. A constant-
// initialised pointer needs no per-thread set-up call, so inlined accessors
// reach it in a few instructions under the library's TLS dialect.
extern constinit thread_local Instance* current_run;

// The thread's current run. Only valid inside a run.
inline Instance& run() { return *current_run; }
// Whether the host asked the run to stop: one load where no poll has.
inline bool cancel_requested() { return run().cancel.requested(); }
// The thread's innermost run, or nullptr outside every run.
Instance* current_instance();
// Makes instance (nullptr: none) the thread's current run.
void use_instance(Instance* instance);

// Registers a new Instance for the calling task; nullptr when the table or
// the instance cannot grow.
Instance* create_instance();
// The first registered run of that task (0: the calling thread's innermost
// run), or nullptr.
Instance* find_instance(uint16_t task);
// Destroys the instance and removes its entry; later entries keep their order.
void destroy_instance(Instance* instance);

// Testing: the table's capacity and its entries in order.
std::size_t testing_instance_table_capacity();
std::vector<std::pair<uint16_t, const Instance*>> testing_instance_table();
// Testing: the allocation with this number of the next run on this thread
// fails (-1: none); and how many allocations the last run on it attempted.
void testing_fail_allocation(int64_t number);
int64_t testing_last_run_allocations();

}  // namespace tarvo
