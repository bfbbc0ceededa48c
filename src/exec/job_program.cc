#include "exec/job_program.h"


#include "exec/spawn_wait.h"
#include "exec/term_watch.h"
#include "host/instance.h"
#include "host/output.h"
#include "host/stack_switch.h"
#include "platform/message_queue.h"
#include "platform/program.h"
#include "platform/task.h"
#include "platform/window.h"
#include "runtime/heap_block.h"

namespace tarvo {

namespace {

constexpr std::size_t PIECE = 4096;

struct Wait {
    const uint16_t* instances;
    std::size_t count;
    const JobPool* slot_pool;
    ProgramStopper& stopper;
    ProgramStopper::Signal signal = ProgramStopper::Signal::none;
    bool quit = false;
};

// Only a message ends the sleep early; the programs themselves are looked
// at by their jobs afterwards.
void sleep_for_programs(Wait& wait) {
    ProgramWaitLimits limits = wait.stopper.limits();
    limits.slot_pool = wait.slot_pool;
    int ready = MsgWaitForPrograms(wait.instances, wait.count, limits);
    // One message a wait, as a single program's wait takes them: the jobs
    // look at their programs between two.
    Msg msg;
    if ((ready & PROGRAM_WAIT_MESSAGE) && PeekMessage(&msg)) {
        if (msg.hwnd == 0 && msg.message == WM_QUIT) {
            wait.quit = true;
        } else if (msg.hwnd != 0 || msg.message != TASK_ENDED_MESSAGE) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
}

void wait_on_host_stack(void* context) {
    auto* wait = static_cast<Wait*>(context);
    uint16_t task = GetCurrentTask();
    EnumTaskWindows(task, WINEXECENABLEWINDOW, 0);
    // A request made while the run was busy elsewhere is acted on before
    // any sleep: its descriptor would not wake one.
    wait->signal = wait->stopper.look();
    if (wait->signal == ProgramStopper::Signal::none) {
        sleep_for_programs(*wait);
        wait->signal = wait->stopper.look();
    }
    EnumTaskWindows(task, WINEXECENABLEWINDOW, 1);
}

}  // namespace

JobProgram::~JobProgram() { give_up(); }

bool JobProgram::start(const char* program, const char* arguments) {
    Instance& r = run();
    HeapBlock<char> line = program_command_line(program, arguments);
    // Everything the start needs from the run's heap is taken before the
    // watch goes into the list.
    ProgramSetting setting = program_setting();
    text_ = HostTextState{};
    error_text_ = HostTextState{};
    watch_ = TermWatch{GetCurrentTask(), 0, nullptr, nullptr};
    if (!_ADDTERMDATA(&watch_)) return false;
    watched_ = true;
    uint16_t instance = WinExecJob(line.get(), program_show_mode(), program_error_pipe(), &setting);
    if (instance < 32) {
        r.exec.start_error = last_start_error();
        give_up();
        return false;
    }
    instance_ = instance;
    set_watch_program(&watch_, instance);
    return true;
}

bool JobProgram::collect(OutputCapture& output, int* code) {
    bool ended = GetProgramExitCode(instance_, code);
    // After the end only what is there now: a program it left in the
    // background may hold a pipe open. A piece of each pipe in turn, as the
    // serial wait reads them.
    for (;;) {
        bool more = collect_piece(output, ReadProgramOutput, TARVO_STREAM_STDOUT, text_);
        if (collect_piece(output, ReadProgramErrors, TARVO_STREAM_STDERR, error_text_)) more = true;
        if (!more) break;
    }
    if (ended && notes_)
        notes_->end_program([&](const char* text, std::size_t length) {
            output.append(text, length, TARVO_STREAM_STDOUT);
        });
    if (ended) give_up();
    return ended;
}

bool JobProgram::collect_piece(OutputCapture& output, ProgramPipeReader read, int32_t stream, HostTextState& state) {
    char bytes[PIECE];
    char text[2 * PIECE + 1];
    long count = read(instance_, bytes, sizeof bytes);
    if (count <= 0) return false;
    std::size_t length = to_host_text(bytes, static_cast<std::size_t>(count), text, state);
    if (notes_ && notes_->active() && stream == TARVO_STREAM_STDOUT)
        notes_->take(text, length, [&](const char* kept, std::size_t kept_length) {
            output.append(kept, kept_length, stream);
        });
    else
        output.append(text, length, stream);
    return true;
}

void JobProgram::signal(StopRequest request) const {
    if (instance_ != 0) SignalProgramGroup(instance_, request);
}

void JobProgram::give_up() {
    if (watched_) {
        // Its end message may still be queued: the wait takes it, or
        // take_job_end_messages once no job's program runs. Taking it here
        // could take another job's, which is then never woken.
        _REMOVETERMDATA(&watch_);
        watched_ = false;
    }
    if (instance_ != 0) ForgetProgram(instance_);
    instance_ = 0;
}

void take_job_end_messages() {
    Msg stale;
    while (PeekTaskMessage(&stale, TASK_ENDED_MESSAGE)) {
    }
}

bool wait_for_job_programs(const uint16_t* instances, std::size_t count, const JobPool* slot_pool,
                           ProgramStopper& stopper, ProgramStopper::Signal* signal) {
    Wait wait{instances, count, slot_pool, stopper};
    call_on_host_stack(wait_on_host_stack, &wait);
    *signal = wait.signal;
    return !wait.quit;
}

}  // namespace tarvo
