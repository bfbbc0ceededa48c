// The separate programs of a parallel build: each is started without a wait
// and watched by the job that started it; one wait sleeps on all of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "exec/include_notes.h"
#include "exec/program_output.h"
#include "exec/program_stopper.h"
#include "platform/program.h"
#include "tarvo/legacy.h"

namespace tarvo {

struct OutputCapture;

// The result of launch_or_start for a program that was started, not run.
constexpr int LAUNCH_STARTED = -2;

// One job's separate program. It lives in the job, at a fixed address: its
// watch is in the library-wide list while the program runs.
class JobProgram {
public:
    JobProgram() = default;
    // Gives up a program that is still running: it goes on unwatched.
    ~JobProgram();
    JobProgram(const JobProgram&) = delete;
    JobProgram& operator=(const JobProgram&) = delete;

    // Starts "program arguments" in a process group of its own with its
    // standard input from /dev/null; false when it cannot start (the run's
    // exec.start_error then says why).
    bool start(const char* program, const char* arguments);
    bool running() const { return instance_ != 0; }
    uint16_t instance() const { return instance_; }
    // Appends what the program has written to output (converted for the
    // host), each piece with its stream. True once it has ended: code is then its exit status and the
    // program is given up.
    bool collect(OutputCapture& output, int* code);
    // Sends the request to the program's process group while it runs.
    void signal(StopRequest request) const;
    // The /showIncludes notes of the programs started from here on go to
    // notes (nullptr: none are looked for).
    void take_include_notes(IncludeNotes* notes) { notes_ = notes; }

private:
    void give_up();
    // One piece of a pipe into output; false when the pipe held nothing.
    bool collect_piece(OutputCapture& output, ProgramPipeReader read, int32_t stream, HostTextState& state);

    TermWatch watch_{};
    uint16_t instance_ = 0;
    bool watched_ = false;
    HostTextState text_;
    HostTextState error_text_;
    IncludeNotes* notes_ = nullptr;
};

// On the host's stack with the task's top-level windows disabled: sleeps
// until one of the programs can be read or has ended, a slot of slot_pool
// (nullptr: none wanted) may be had, or the stopper has something to send
// them, dispatching the task's messages meanwhile; the
// stopper's look at the run (and its poll, when one is due) is taken there
// too, and what to send is put in *signal. False when the task's quit
// message came (it is taken, as a single wait takes it).
bool wait_for_job_programs(const uint16_t* instances, std::size_t count, const JobPool* slot_pool,
                           ProgramStopper& stopper, ProgramStopper::Signal* signal);

// Once no job's program runs: takes the end messages still queued for the
// task, which would otherwise reach the host's own message loop.
void take_job_end_messages();

}  // namespace tarvo
