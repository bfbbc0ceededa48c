// A trampoline is entered without context, by the engine or by a tool, from
// wherever the thread is: the private stack, or the host's stack when the run
// never switched or waits for a program there. It finds the thread's
// innermost run, keeps its arguments in that run, and calls the host's
// function on the host's stack (switching only when the run is on its
// private stack).
//
// Where the run's host set a role's variant with context, the trampoline
// calls that, whatever the record holds for the role.
//
// A record may name a trampoline itself: a tool that starts a build of its
// own hands on the record it was given. The call then belongs to the run
// that record came from, the next one out on this thread, on whose stack the
// inner run was started; with no such run there is nobody to call.
#include "host/trampolines.h"

#include "host/export.h"
#include "host/instance.h"
#include "host/notify.h"
#include "host/stack_switch.h"

namespace tarvo {

namespace {

// Makes a run current for one call and puts the caller's back afterwards.
class CurrentRun {
public:
    explicit CurrentRun(Instance* r) : caller_(current_instance()) { use_instance(r); }
    ~CurrentRun() { use_instance(caller_); }
    CurrentRun(const CurrentRun&) = delete;
    CurrentRun& operator=(const CurrentRun&) = delete;

private:
    Instance* caller_;
};

bool names_trampoline(const HostCallbacks& cb, TrampolineRole role) {
    switch (role) {
        case TrampolineRole::progress: return cb.progress_fn == &SWITCHPROGRESS;
        case TrampolineRole::output: return cb.output_fn == &SWITCHOUTPUT;
        case TrampolineRole::message: return cb.message_fn == &SWITCHMESSAGE;
        case TrampolineRole::target: return cb.target_fn == &SWITCHTARGET;
        case TrampolineRole::file: return cb.file_fn == &SWITCHFILE;
        case TrampolineRole::activity: return cb.activity_fn == &SWITCHACTIVITY;
    }
    return false;
}

int16_t deliver(Instance* r, const TrampolineScratch& call);

// A tool's message as problem_fn is told it: with the target and slot of the
// command line that runs the tool.
void report_tool_message(const Instance& r, const MessageRecord* record) {
    if (!record) return;
    Problem problem{record->kind, record->text, record->file_name, record->line};
    TarvoProblemEvent event = problem_event(problem, r.command_place);
    r.run_options.problem_fn(r.run_options.context, &event);
}

// On the host's stack of run r: the variant the host set for the call's
// role, if any. What a tool writes through output_fn is its standard output.
bool call_variant(const Instance& r, TrampolineScratch& s) {
    const TarvoRunOptions& o = r.run_options;
    switch (s.role) {
        case TrampolineRole::progress:
            if (!o.progress_poll_fn) return false;
            s.progress_result = poll_answer(o.progress_poll_fn(o.context, s.progress_value));
            return true;
        case TrampolineRole::output:
            if (!o.output_stream_fn) return false;
            o.output_stream_fn(o.context, TARVO_STREAM_STDOUT, s.text);
            return true;
        case TrampolineRole::message:
            if (!o.problem_fn) return false;
            report_tool_message(r, s.message);
            return true;
        case TrampolineRole::target:
            if (!o.target_start_fn) return false;
            o.target_start_fn(o.context, s.text);
            return true;
        case TrampolineRole::file:
            return false;
        case TrampolineRole::activity:
            if (!o.activity_event_fn) return false;
            o.activity_event_fn(o.context, s.activity);
            return true;
    }
    return false;
}

// On the host's stack of run r: the host's function with the kept arguments.
void call_host(void* context) {
    Instance& r = *static_cast<Instance*>(context);
    TrampolineScratch& s = r.stack.scratch;
    if (call_variant(r, s)) return;
    const HostCallbacks& cb = host_callbacks(r);
    if (names_trampoline(cb, s.role)) {
        s.progress_result = deliver(r.outer, s);
        return;
    }
    switch (s.role) {
        case TrampolineRole::progress:
            if (cb.progress_fn) s.progress_result = cb.progress_fn(s.progress_value);
            break;
        case TrampolineRole::output:
            if (cb.output_fn) cb.output_fn(s.text);
            break;
        case TrampolineRole::message:
            if (cb.message_fn) cb.message_fn(s.message);
            break;
        case TrampolineRole::target:
            if (cb.target_fn) cb.target_fn(s.text);
            break;
        case TrampolineRole::file:
            if (cb.file_fn) cb.file_fn(s.text, s.file_value);
            break;
        case TrampolineRole::activity:
            if (cb.activity_fn) cb.activity_fn(s.activity);
            break;
    }
}

// The call made for run r (nullptr: none, nothing to call); the progress
// answer, 0 for the other roles.
int16_t deliver(Instance* r, const TrampolineScratch& call) {
    if (!r) return 0;
    CurrentRun current(r);
    // A host function may call a trampoline itself; the outer call's values
    // are put back once the inner one is done.
    TrampolineScratch outer_call = r->stack.scratch;
    r->stack.scratch = call;
    r->stack.scratch.progress_result = 0;
    call_on_host_stack(call_host, r);
    int16_t result = r->stack.scratch.progress_result;
    r->stack.scratch = outer_call;
    return result;
}

// The entry of every trampoline: no exception leaves it, not even one a host
// function threw against its contract.
int16_t trampoline(const TrampolineScratch& call) {
    try {
        return deliver(find_instance(0), call);
    } catch (...) {
        return 0;
    }
}

}  // namespace

void install_trampolines(HostCallbacks& record) {
    if (record.progress_fn) record.progress_fn = SWITCHPROGRESS;
    if (record.output_fn) record.output_fn = SWITCHOUTPUT;
    if (record.message_fn) record.message_fn = SWITCHMESSAGE;
    if (record.target_fn) record.target_fn = SWITCHTARGET;
    if (record.file_fn) record.file_fn = SWITCHFILE;
    if (record.activity_fn) record.activity_fn = SWITCHACTIVITY;
}

void route_to_variants(HostCallbacks& record, const TarvoRunOptions& options) {
    if (options.progress_poll_fn) record.progress_fn = SWITCHPROGRESS;
    if (options.output_stream_fn) record.output_fn = SWITCHOUTPUT;
    if (options.problem_fn) record.message_fn = SWITCHMESSAGE;
    if (options.target_start_fn) record.target_fn = SWITCHTARGET;
    if (options.activity_event_fn) record.activity_fn = SWITCHACTIVITY;
}

}  // namespace tarvo

using tarvo::TrampolineRole;
using tarvo::TrampolineScratch;

TARVO_EXPORT int16_t SWITCHPROGRESS(int32_t value) {
    TrampolineScratch call;
    call.role = TrampolineRole::progress;
    call.progress_value = value;
    return tarvo::trampoline(call);
}

TARVO_EXPORT void SWITCHOUTPUT(const char* text) {
    TrampolineScratch call;
    call.role = TrampolineRole::output;
    call.text = text;
    tarvo::trampoline(call);
}

TARVO_EXPORT void SWITCHMESSAGE(const MessageRecord* record) {
    TrampolineScratch call;
    call.role = TrampolineRole::message;
    call.message = record;
    tarvo::trampoline(call);
}

TARVO_EXPORT void SWITCHTARGET(const char* name) {
    TrampolineScratch call;
    call.role = TrampolineRole::target;
    call.text = name;
    tarvo::trampoline(call);
}

TARVO_EXPORT void SWITCHFILE(const char* name, uint16_t value) {
    TrampolineScratch call;
    call.role = TrampolineRole::file;
    call.text = name;
    call.file_value = value;
    tarvo::trampoline(call);
}

TARVO_EXPORT void SWITCHACTIVITY(const ActivityRecord* record) {
    TrampolineScratch call;
    call.role = TrampolineRole::activity;
    call.activity = record;
    tarvo::trampoline(call);
}
