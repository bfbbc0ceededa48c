#include "engine/target_job.h"

#include <cstring>

#include "engine/file_time.h"
#include "engine/run_commands.h"
#include "host/end_run.h"
#include "host/instance.h"
#include "host/notify.h"

namespace tarvo {

namespace {

// The automatic macros a job carries, in the order run_commands and the
// walk define them.
const char* const AUTOMATIC[] = {"$", "?", "**", "*", "<", "@"};

// The output function an in-process tool of a job gets: its text joins the
// job's output like everything else the job prints.
void capture_tool_output(const char* text) {
    if (OutputCapture* capture = run().capture) capture->append(text, std::strlen(text));
    else call_output(text);
}

}  // namespace

TargetJob::TargetJob(Target* target, int slot)
    : target_(target),
      slot_(slot),
      next_line_(target->commands->first),
      commands_{target->name, record_target_file(target->name), false} {
    define_target_macros(target);
    for (int i = 0; i < MACROS; ++i) macros_[i].reset(dup_string(lookup_macro(AUTOMATIC[i])));
    report_target(target->name);
}

void TargetJob::restore_macros() {
    for (int i = 0; i < MACROS; ++i) define_macro(AUTOMATIC[i], macros_[i].text, false);
}

TargetJob::Step TargetJob::advance(bool exclusive) {
    Step step;
    {
        CaptureScope capture(&output_);
        step = run_lines(exclusive);
    }
    check_memory();
    return step;
}

// Output that found no memory went to the host at once: the run ends as
// on every allocation failure.
void TargetJob::check_memory() {
    if (!output_.lost_memory) return;
    output_.lost_memory = false;  // reported once
    out_of_memory();
}

TargetJob::Step TargetJob::run_lines(bool exclusive) {
    for (;;) {
        if (waiting_) {
            if (!exclusive) return Step::needs_exclusive;
            waiting_ = false;
            run_builtin(*line_);
            continue;
        }
        if (!next_line_) return Step::finished;
        const CommandNode* node = next_line_;
        next_line_ = node->next;
        commands_.at_last_line = next_line_ == nullptr;
        line_.reset();
        line_.emplace();
        restore_macros();
        if (!prepare_command(node->text, *line_)) continue;
        if (line_->kind == CommandKind::del || line_->kind == CommandKind::set) {
            waiting_ = true;
            continue;
        }
        HostCallbacks callbacks = run().live;
        callbacks.output_fn = capture_tool_output;
        int status = launch_or_start_command(*line_, callbacks, program_);
        if (status == LAUNCH_STARTED) return Step::program_running;
        Step step = after_status(status);
        if (step == Step::canceled) return step;
    }
}

TargetJob::Step TargetJob::after_status(int status) {
    // As after every program of a serial run: the cancel poll, then the
    // status.
    last_status_ = status;
    if (poll_host() != 0) return Step::canceled;
    check_status(*line_, status);
    return Step::finished;
}

TargetJob::Step TargetJob::collect() {
    Step step = Step::program_running;
    {
        CaptureScope capture(&output_);
        int code = 0;
        if (program_.collect(output_, &code)) step = after_status(code);
    }
    check_memory();
    return step;
}

void TargetJob::store_time() {
    {
        CaptureScope capture(&output_);
        target_->time = file_time(target_->name);
    }
    check_memory();
}

void TargetJob::undo_if_cut_off() {
    CaptureScope capture(&output_);
    undo_cut_off(commands_, last_status_);
}

void TargetJob::deliver() {
    report_target(target_->name);
    output_.deliver();
}

}  // namespace tarvo
