#include "engine/target_job.h"

#include <cstring>

#include "engine/file_time.h"
#include "engine/run_commands.h"
#include "engine/time_prefetch.h"
#include "host/end_run.h"
#include "host/instance.h"
#include "host/notify.h"

namespace tarvo {

namespace {

// The automatic macros a job carries, in the order run_commands and the
// walk define them.
const char* const AUTOMATIC[] = {"$", "?", "**", "*", "<", "@"};

// The output function an in-process tool of a job gets: its text joins the
// job's output like everything else the job prints, as the tool's standard
// output. A build the tool starts
// with its record prints through it too, from a run of its own: the text
// belongs to the job's run, the innermost one out that captures, and joins
// that capture on that run's heap. Where none captures the text is dropped:
// the current run's output function may be this one, which would loop.
void capture_tool_output(const char* text) {
    Instance* caller = current_instance();
    for (Instance* r = caller; r; r = r->outer) {
        if (!r->capture) continue;
        use_instance(r);
        r->capture->append(text, std::strlen(text), TARVO_STREAM_STDOUT);
        use_instance(caller);
        return;
    }
}

}  // namespace

TargetJob::TargetJob(Target* target, int slot)
    : target_(target),
      slot_(slot),
      next_line_(target->commands->first),
      commands_{target->name(), record_target_file(target->name()), false},
      end_(target, slot),
      site_{target->name(), {}, slot},
      place_(place_of(site_)) {
    define_target_macros(target);
    for (int i = 0; i < MACROS; ++i) macros_[i].reset(dup_string(lookup_macro(AUTOMATIC[i])));
    report_target(target->name());
    recording_.begin(target);
}

// Other jobs' lines may have run since this job's last one: its lines are
// signed with its own macros.
void TargetJob::finish_recording(bool succeeded) {
    if (!recording_.active()) return;
    restore_macros();
    recording_.finish(succeeded);
}

void TargetJob::restore_macros() {
    for (int i = 0; i < MACROS; ++i) define_macro(AUTOMATIC[i], macros_[i].text, false);
}

TargetJob::StepResult TargetJob::advance(bool exclusive) {
    CommandPlaceScope in_place(&place_);
    Step step;
    {
        CaptureScope capture(&output_);
        step = run_lines(exclusive);
    }
    return result(step);
}

void TargetJob::fail_with(int status) {
    if (end_status_ == 0) end_status_ = status != 0 ? status : 1;
}

// A failed line already ends the run: output lost meanwhile was delivered
// at once and is not reported as an end of its own.
TargetJob::StepResult TargetJob::result(Step step) {
    if (step == Step::failed) return {step, end_status_};
    check_memory();
    return {step};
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
            line_->report.start(line_->command);
            launch_or_start_command(line_->command, run().live, &program_);
            line_->report.finish(0);
            continue;
        }
        if (!next_line_) {
            whole_ = true;
            return Step::finished;
        }
        const CommandNode* node = next_line_;
        next_line_ = node->next;
        commands_.at_last_line = next_line_ == nullptr;
        line_.reset();
        line_.emplace(&site_);
        restore_macros();
        site_.where = node->where;
        place_ = place_of(site_);
        if (!prepare_command(command_text(node), line_->command, line_->report)) continue;
        if (recording_.active()) {
            begin_include_notes(line_->command, recording_.notes());
            program_.take_include_notes(&recording_.notes());
        }
        if (line_->command.how == TARVO_RAN_BUILTIN) {
            waiting_ = true;
            continue;
        }
        HostCallbacks callbacks = run().live;
        callbacks.output_fn = capture_tool_output;
        line_->report.start(line_->command);
        int status = launch_or_start_command(line_->command, callbacks, &program_);
        if (status == LAUNCH_STARTED) return Step::program_running;
        Step step = after_status(status);
        if (step != Step::finished) return step;
    }
}

TargetJob::Step TargetJob::after_status(int status) {
    // As after every program of a serial run: the cancel, then the status.
    last_status_ = status;
    line_->report.finish(status);
    LineEnd end = check_status(line_->command, status);
    if (end.kind == LineEnd::canceled) {
        whole_ = commands_.whole_after(status);
        return Step::canceled;
    }
    if (end.kind == LineEnd::failed) {
        fail_with(end.status);
        finish_recording(false);
        return Step::failed;
    }
    return Step::finished;
}

TargetJob::StepResult TargetJob::collect() {
    CommandPlaceScope in_place(&place_);
    Step step = Step::program_running;
    {
        CaptureScope capture(&output_);
        int code = 0;
        if (program_.collect(output_, &code)) step = after_status(code);
    }
    return result(step);
}

void TargetJob::store_time() {
    {
        CaptureScope capture(&output_);
        target_->time = target_time(target_);
        finish_recording(true);
    }
    check_memory();
}

void TargetJob::undo_if_cut_off() {
    CaptureScope capture(&output_);
    undo_cut_off(commands_, last_status_);
}

void TargetJob::deliver(bool canceled) {
    report_target(target_->name());
    output_.deliver();
    bool cut_off = canceled && end_status_ == 0 && !whole_;
    end_.report(cut_off ? last_status_ : end_status_, cut_off);
}

}  // namespace tarvo
