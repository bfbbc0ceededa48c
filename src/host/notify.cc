#include "host/notify.h"

#include "host/events.h"
#include "host/instance.h"
#include "host/stack_switch.h"

namespace tarvo {

namespace {

// The poll through the given record: every fourth poll reaches the host
// under POLL_EVERY_FOURTH, and the counter runs on even without a progress
// function. A nonzero answer stays with the run: whatever it waits for next
// counts as stopped.
int16_t poll_through(Instance& r, const HostCallbacks& cb) {
    if (r.live.poll_mode == 2) return 0;
    if (r.live.poll_mode != 0) {
        if (r.poll_counter < 3) {
            ++r.poll_counter;
            return 0;
        }
        r.poll_counter = 0;
    }
    if (!cb.progress_fn) return 0;
    int16_t answer = cb.progress_fn(-1);
    if (answer != 0 && !r.cancel.requested()) r.cancel.own = 1;
    return answer;
}

}  // namespace

int16_t poll_host() {
    Instance& r = run();
    return poll_through(r, r.live);
}

bool stop_requested() { return cancel_requested() || poll_host() != 0; }

int16_t poll_host_from_host_stack() {
    Instance& r = run();
    return poll_through(r, host_callbacks(r));
}

void report_problem(const Problem& problem) {
    Instance& r = run();
    if (r.run_options.problem_fn) {
        report_problem_event(problem_event(problem, r.command_place));
        return;
    }
    if (auto fn = r.live.message_fn) {
        MessageRecord record = message_record(problem);
        fn(&record);
    }
}

void report_target(const char* name) {
    if (auto fn = run().live.target_fn) fn(name);
}

void report_activity(const ActivityRecord& record) {
    if (auto fn = run().live.activity_fn) fn(&record);
}

void call_output(const char* text) {
    if (auto fn = run().live.output_fn) fn(text);
}

namespace {

struct DiagnosticPiece {
    const TarvoRunOptions* options;
    const char* text;
};

void deliver_diagnostic(void* context) {
    auto* piece = static_cast<DiagnosticPiece*>(context);
    piece->options->diagnostic_output_fn(piece->options->context, piece->text);
}

}  // namespace

void call_diagnostic_output(const char* text) {
    Instance& r = run();
    if (!r.run_options.diagnostic_output_fn) {
        call_output(text);
        return;
    }
    DiagnosticPiece piece{&r.run_options, text};
    call_on_host_stack(deliver_diagnostic, &piece);
}

const HostCallbacks& host_callbacks(const Instance& r) { return r.switched ? r.saved : r.live; }

void call_host_output(const char* text) {
    if (auto fn = host_callbacks(run()).output_fn) fn(text);
}

}  // namespace tarvo
