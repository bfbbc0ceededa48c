/*
 * Hands structured events to the functions the host set in its run options. Each report_ call
 * passes one function pointer and its event to deliver, which returns at once on a null pointer
 * and otherwise calls the function on the host's stack with the options' context. Everything
 * except the clock reads the thread's current run, so one must be set.
 */
#include "host/events.h"

#include <chrono>

#include "host/instance.h"
#include "host/stack_switch.h"

namespace tarvo {

namespace {

template <class Event>
struct Delivery {
    void (*fn)(void* context, const Event* event);
    void* context;
    const Event* event;
};

// Event functions are host code: on the host's stack, like every callback.
template <class Event>
void deliver(void (*fn)(void*, const Event*), const Event& event) {
    if (!fn) return;
    // Holds only pointers, to this frame and the caller's event, so the call must finish before
    // deliver returns.
    Delivery<Event> delivery{fn, run().run_options.context, &event};
    // The lambda captures nothing, so it can pass as a plain function pointer.
    call_on_host_stack(
        [](void* context) {
            auto* d = static_cast<Delivery<Event>*>(context);
            d->fn(d->context, d->event);
        },
        &delivery);
}

}  // namespace

bool wants_visit_events() { return run().run_options.visit_fn != nullptr; }
bool wants_command_events() { return run().run_options.command_fn != nullptr; }
bool wants_target_events() { return run().run_options.target_done_fn != nullptr; }

void report_visit(const TarvoVisitEvent& event) { deliver(run().run_options.visit_fn, event); }
void report_command(const TarvoCommandEvent& event) { deliver(run().run_options.command_fn, event); }
void report_target_done(const TarvoTargetEvent& event) { deliver(run().run_options.target_done_fn, event); }
void report_rule(const TarvoRuleEvent& event) { deliver(run().run_options.rule_fn, event); }
void report_problem_event(const TarvoProblemEvent& event) { deliver(run().run_options.problem_fn, event); }

int32_t carries_out() {
    const Options& o = run().options;
    return o.execute && !o.question && !o.touch ? 1 : 0;
}

int64_t event_clock_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace tarvo
