// One target's commands as a job of a parallel build. The job keeps the
// target's automatic macros as the serial run would have defined them and
// puts them back before each of its lines is expanded, just before the line
// runs; its lines run one after the other. Everything it prints is kept
// until the target is done, then reaches the host as one piece.
#pragma once

#include <optional>

#include "exec/interpreter.h"
#include "exec/job_program.h"
#include "host/output.h"
#include "host/problem.h"
#include "makefile/database.h"
#include "engine/cut_off.h"
#include "engine/target_end.h"
#include "engine/target_log.h"
#include "runtime/owned_text.h"

namespace tarvo {

class TargetJob {
public:
    // Takes the macros of the visit that decided the target ($$, $?, $**),
    // defines $*, $< and $@ as run_commands does and tells the host's
    // target_fn that the target's commands start. target has a command block.
    TargetJob(Target* target, int slot);
    TargetJob(const TargetJob&) = delete;
    TargetJob& operator=(const TargetJob&) = delete;

    enum class Step {
        program_running,  // a separate program runs for it
        needs_exclusive,  // a "del" or "set" line waits for the run to itself
        finished,         // every line has run
        canceled,         // the run was asked to stop: the line's program counts as stopped
        failed,           // a line failed, as reported: the run is to end
    };
    struct StepResult {
        Step step;
        int status = 0;  // failed: the status the run ends with
    };
    // Runs lines until one starts a separate program, a "del" or "set" line
    // must wait (unless exclusive: no other program runs now), one fails, or
    // none is left. A failure is reported as in a serial run; what to do
    // about it is the caller's.
    StepResult advance(bool exclusive);
    // Takes what the running program wrote. Once it has ended, its line's
    // outcome is checked and the result is finished (then the next advance
    // goes on), failed or canceled; else program_running. A program that
    // ends once the run is asked to stop was cut off: it is not checked, and
    // the result is canceled.
    StepResult collect();
    // The target ends failed with status, the first one given: a failed
    // line's, or the run's when it ended inside advance or collect (out of
    // memory, a missing program).
    void fail_with(int status);

    // Stores the target's new time, as run_commands does after its lines.
    void store_time();
    // Tells target_fn the target's name again, delivers its output and
    // tells target_done_fn the target's end with its own status: 0, or that
    // of its line that failed; when the run was canceled before its lines
    // were done, it counts as cut off, with the status its last program
    // really ended with.
    void deliver(bool canceled);
    // No line is left to run or waiting: the next advance finishes the job
    // without starting anything.
    bool lines_done() const { return !next_line_ && !waiting_; }
    // The run was canceled while the job's commands ran: what they left of
    // the target's file is undone, as for the cut-off commands of a serial
    // run.
    void undo_if_cut_off();

    Target* target() const { return target_; }
    int slot() const { return slot_; }
    const JobProgram& program() const { return program_; }

private:
    // The line in progress and its events.
    struct Line {
        explicit Line(const CommandSite* site) : report(site) {}
        PreparedCommand command;
        CommandReport report;
    };

    Step run_lines(bool exclusive);
    void check_memory();
    StepResult result(Step step);
    void restore_macros();
    void finish_recording(bool succeeded);
    Step after_status(int status);

    Target* target_;
    int slot_;
    const CommandNode* next_line_;
    static constexpr int MACROS = 6;
    OwnedText macros_[MACROS];
    bool waiting_ = false;  // line_ is a "del" or "set" line not run yet
    std::optional<Line> line_;
    CommandsInProgress commands_;
    int last_status_ = 0;  // of the latest line that finished
    bool whole_ = false;   // every line has finished, the last with status 0
    int end_status_ = 0;   // nonzero: what ended the run in one of its lines
    TargetEnd end_;       // for target_done_fn
    CommandSite site_;    // the line in progress, for its events
    CommandPlace place_;  // the line in progress, for a problem raised in it
    OutputCapture output_;
    JobProgram program_;
    TargetRecording recording_;
};

}  // namespace tarvo
