// The wait for a separate program. The truth about the program's end is the
// platform's table, not the wake-up message: a program may end before its
// instance is in the watch, and a nested wait on the same task (a build
// started from a dispatched message) may take the outer wait's message.
// So the wait looks at the table before every sleep, and the message only
// ends a sleep.
#include "exec/spawn_wait.h"

#include <cstring>

#include "host/end_run.h"
#include "exec/include_notes.h"
#include "exec/program_output.h"
#include "exec/program_stopper.h"
#include "exec/term_watch.h"
#include "host/instance.h"
#include "host/notify.h"
#include "host/output.h"
#include "platform/message_queue.h"
#include "platform/program.h"
#include "platform/task.h"
#include "platform/win_flags.h"
#include "platform/window.h"
#include "runtime/heap_block.h"

namespace tarvo {

namespace {

constexpr std::size_t PIECE = 4096;
constexpr uint16_t SHOW_NORMAL = 5;         // shown and activated
constexpr uint16_t SHOW_MIN_NO_ACTIVE = 7;  // minimized, not activated

// One wait. Its destructor is the one way out, however the wait ends: the
// windows come back, the watch leaves the list (it lives in the run, which
// may end next), and the program is given up.
class ProgramWait {
public:
    explicit ProgramWait(TermWatch& watch) : watch_(watch) {}
    ~ProgramWait() {
        if (windows_disabled_) EnumTaskWindows(watch_.waiting_task, WINEXECENABLEWINDOW, 1);
        _REMOVETERMDATA(&watch_);
        take_end_messages();
        if (instance_ != 0) ForgetProgram(instance_);
    }
    ProgramWait(const ProgramWait&) = delete;
    ProgramWait& operator=(const ProgramWait&) = delete;

    void started(uint16_t instance) {
        instance_ = instance;
        set_watch_program(&watch_, instance);
    }
    void disable_windows() {
        windows_disabled_ = true;
        EnumTaskWindows(watch_.waiting_task, WINEXECENABLEWINDOW, 0);
    }

    // Waits for the end and gives the exit code; false when the task's quit
    // message ended the wait first.
    bool wait(int* code) {
        // The pipe has been read, or found empty, since the end was seen.
        bool drained = false;
        ProgramStopper stopper;
        while (!GetProgramExitCode(instance_, code)) {
            stop(stopper.look());
            int ready = MsgWaitForProgram(instance_, stopper.limits());
            if (ready & PROGRAM_WAIT_OUTPUT) deliver_output();
            if ((ready & PROGRAM_WAIT_MESSAGE) && !take_message()) return false;
            drained = (ready & PROGRAM_WAIT_ENDED) != 0;
        }
        // What it wrote before it ended; a program it left in the background
        // may hold the pipe open, so this stops at what is there now.
        if (!drained) deliver_output();
        if (IncludeNotes* notes = run().exec.include_notes)
            notes->end_program([](const char* text, std::size_t) { call_host_output(text, TARVO_STREAM_STDOUT); });
        return true;
    }

private:
    // The program shares the host's process group, so only its own process
    // is signalled: a group signal would reach the host.
    void stop(ProgramStopper::Signal signal) {
        if (signal == ProgramStopper::Signal::terminate) SignalProgram(instance_, StopRequest::stop);
        if (signal == ProgramStopper::Signal::kill) SignalProgram(instance_, StopRequest::kill);
    }

    // The wait may see the end in the table before the end's message is
    // posted, which would then reach the host's own message loop. Once the
    // watch is out of the list no message for it can come, so the ones
    // queued now are taken; an outer wait on this task whose message goes
    // too loses nothing, since it looks at the table before it sleeps.
    static void take_end_messages() {
        Msg stale;
        while (PeekTaskMessage(&stale, TASK_ENDED_MESSAGE)) {
        }
    }

    bool take_message() {
        Msg msg;
        if (GetMessage(&msg) <= 0) return false;
        if (msg.hwnd == 0 && msg.message == TASK_ENDED_MESSAGE) return true;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
        return true;
    }

    // Both pipes, a piece of each in turn, until neither holds more: the
    // order between the two streams is as near to the program's as the
    // pipes let it be.
    void deliver_output() {
        for (;;) {
            bool more = deliver_piece(ReadProgramOutput, TARVO_STREAM_STDOUT, text_state_);
            if (deliver_piece(ReadProgramErrors, TARVO_STREAM_STDERR, error_state_)) more = true;
            if (!more) return;
        }
    }

    // One piece of a pipe to the host; false when the pipe held nothing.
    bool deliver_piece(ProgramPipeReader read, int32_t stream, HostTextState& state) {
        char bytes[PIECE];
        char text[2 * PIECE + 1];
        long count = read(instance_, bytes, sizeof bytes);
        if (count <= 0) return false;
        std::size_t length = to_host_text(bytes, static_cast<std::size_t>(count), text, state);
        if (length == 0) return true;
        IncludeNotes* notes = run().exec.include_notes;
        if (notes && notes->active() && stream == TARVO_STREAM_STDOUT)
            notes->take(text, length, [stream](const char* kept, std::size_t) { call_host_output(kept, stream); });
        else
            call_host_output(text, stream);
        return true;
    }

    TermWatch& watch_;
    uint16_t instance_ = 0;
    bool windows_disabled_ = false;
    HostTextState text_state_;
    HostTextState error_state_;
};

}  // namespace

HeapBlock<char> program_command_line(const char* program, const char* arguments) {
    std::size_t program_length = std::strlen(program);
    std::size_t arguments_length = std::strlen(arguments);
    HeapBlock<char> line(program_length + arguments_length + 2);
    std::memcpy(line.get(), program, program_length);
    line.get()[program_length] = ' ';
    std::memcpy(line.get() + program_length + 1, arguments, arguments_length + 1);
    return line;
}

uint16_t program_show_mode() { return (GetWinFlags() & WF_ENHANCED) ? SHOW_MIN_NO_ACTIVE : SHOW_NORMAL; }

ErrorPipe program_error_pipe() { return wants_output_streams() ? ErrorPipe::own : ErrorPipe::shared; }

ProgramSetting program_setting() {
    Instance& r = run();
    const JobPool* pool = r.exec.job_pool.is_open() ? &r.exec.job_pool : nullptr;
    return ProgramSetting{r.env.block(), r.directory.fd(), &r.exec.program_paths, &r.exec.child_stack, pool};
}

int spawn_and_wait(const char* program, const char* arguments) {
    Instance& r = run();
    HeapBlock<char> line = program_command_line(program, arguments);
    // Everything the start needs from the run's heap is taken before the
    // watch goes into the list.
    ProgramSetting setting = program_setting();
    flush_output();

    TermWatch& watch = r.exec.watch;
    watch = TermWatch{GetCurrentTask(), 0, nullptr, nullptr};
    if (!_ADDTERMDATA(&watch)) return 1;
    ProgramWait wait(watch);
    uint16_t instance = WinExec(line.get(), program_show_mode(), program_error_pipe(), &setting);
    // The start's own bookkeeping ran out of memory: that is what the host
    // is told, not a failing command.
    if (instance == 0) out_of_memory();
    if (instance < 32) {
        r.exec.start_error = last_start_error();
        return 1;
    }
    wait.started(instance);
    wait.disable_windows();
    int code = 0;
    if (!wait.wait(&code)) return 1;
    return code;
}

}  // namespace tarvo
