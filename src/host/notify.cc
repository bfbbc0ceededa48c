/*
 * Carries the run's notifications and cancel polls to the host, preferring a function from the run
 * options over its counterpart in the callback record. Record functions are called just as the
 * record holds them, so the choice between live and saved decides what runs. Both polls meet in
 * poll_through, which keeps a nonzero answer in the run's cancel state.
 */
#include "host/notify.h"

#include <algorithm>
#include <type_traits>

#include "host/events.h"
#include "host/instance.h"
#include "host/stack_switch.h"

namespace tarvo {

namespace {

// Calls f() on the host's stack, as every host function is called.
template <class F>
void on_host_stack(F&& f) {
    using Call = std::remove_reference_t<F>;
    // f is passed by address and must have run by the time this returns: ask_host reads its answer
    // right after.
    call_on_host_stack([](void* context) { (*static_cast<Call*>(context))(); }, &f);
}

int16_t ask_host(Instance& r, const HostCallbacks& cb) {
    const TarvoRunOptions& o = r.run_options;
    if (!o.progress_poll_fn) return cb.progress_fn ? cb.progress_fn(-1) : 0;
    int32_t answer = 0;
    on_host_stack([&] { answer = o.progress_poll_fn(o.context, -1); });
    return poll_answer(answer);
}

// The poll through the given record: every fourth poll reaches the host
// under POLL_EVERY_FOURTH, and the counter runs on even without a progress
// function. A nonzero answer stays with the run: whatever it waits for next
// counts as stopped.
int16_t poll_through(Instance& r, const HostCallbacks& cb) {
    // The mode comes from live whichever record is called, so both polls obey one setting and
    // share one counter.
    if (r.live.poll_mode == 2) return 0;
    if (r.live.poll_mode != 0) {
        // Counts 0, 1 and 2 answer 0 without asking; the fourth poll finds 3, resets the counter
        // and asks.
        if (r.poll_counter < 3) {
            ++r.poll_counter;
            return 0;
        }
        r.poll_counter = 0;
    }
    int16_t answer = ask_host(r, cb);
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

int16_t poll_answer(int32_t answer) {
    // A bare cast would turn 65536 into 0 and lose the stop request; clamped, it becomes 32767.
    return static_cast<int16_t>(std::clamp<int32_t>(answer, INT16_MIN, INT16_MAX));
}

void report_problem(const Problem& problem) {
    Instance& r = run();
    if (r.run_options.problem_fn) {
        report_problem_event(problem_event(problem, r.command_place));
        return;
    }
    if (auto fn = r.live.message_fn) {
        // The record is a local, so the pointer the host receives is good only during the call.
        MessageRecord record = message_record(problem);
        fn(&record);
    }
}

void report_target(const char* name) {
    Instance& r = run();
    const TarvoRunOptions& o = r.run_options;
    if (o.target_start_fn) on_host_stack([&] { o.target_start_fn(o.context, name); });
    else if (auto fn = r.live.target_fn) fn(name);
}

bool wants_activity() {
    const Instance& r = run();
    return r.run_options.activity_event_fn || r.live.activity_fn;
}

void report_activity(const ActivityRecord& record) {
    Instance& r = run();
    const TarvoRunOptions& o = r.run_options;
    if (o.activity_event_fn) on_host_stack([&] { o.activity_event_fn(o.context, &record); });
    else if (auto fn = r.live.activity_fn) fn(&record);
}

void call_output(const char* text, int32_t stream) {
    Instance& r = run();
    const TarvoRunOptions& o = r.run_options;
    if (o.output_stream_fn) on_host_stack([&] { o.output_stream_fn(o.context, stream, text); });
    else if (auto fn = r.live.output_fn) fn(text);
}

bool wants_output_streams() { return run().run_options.output_stream_fn != nullptr; }

void call_diagnostic_output(const char* text) {
    Instance& r = run();
    const TarvoRunOptions& o = r.run_options;
    // Without that function the text goes out as TARVO_STREAM_RUN, like the run's ordinary output.
    if (o.diagnostic_output_fn) on_host_stack([&] { o.diagnostic_output_fn(o.context, text); });
    else call_output(text);
}

const HostCallbacks& host_callbacks(const Instance& r) { return r.switched ? r.saved : r.live; }

void call_host_output(const char* text, int32_t stream) {
    Instance& r = run();
    const TarvoRunOptions& o = r.run_options;
    // Called directly, with no switch, so the caller must already be on the host's stack.
    if (o.output_stream_fn) o.output_stream_fn(o.context, stream, text);
    else if (auto fn = host_callbacks(r).output_fn) fn(text);
}

}  // namespace tarvo
