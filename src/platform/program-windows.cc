// Separate programs are not started on Windows yet: every start fails with
// "not supported on Windows yet" (ENOSYS) as the reason, so a command line
// that needs a program fails plainly, and nothing is ever waited for. Their
// bodies (CreateProcessW, the pipes and the waits) come next.
#include "platform/program.h"

#include <cerrno>

#include "platform/child_stack.h"
#include "platform/message_queue.h"

namespace tarvo {

namespace {

constexpr uint16_t START_REFUSED = 11;

thread_local int start_error = 0;
uint16_t last_show = 0;

uint16_t refuse(uint16_t show) {
    last_show = show;
    start_error = ENOSYS;
    return START_REFUSED;
}

}  // namespace

ChildStack::~ChildStack() = default;

void* ChildStack::top() { return nullptr; }

uint16_t WinExec(const char*, uint16_t show, ErrorPipe, const ProgramSetting*) { return refuse(show); }

uint16_t WinExecJob(const char*, uint16_t show, ErrorPipe, const ProgramSetting*) { return refuse(show); }

int last_start_error() { return start_error; }

// No start ever succeeds, so no instance names a program: each has ended.
int MsgWaitForProgram(uint16_t, const ProgramWaitLimits&) { return PROGRAM_WAIT_ENDED; }

int MsgWaitForPrograms(const uint16_t*, std::size_t, const ProgramWaitLimits&) { return PROGRAM_WAIT_ENDED; }

void SignalProgramGroup(uint16_t, StopRequest) {}

void SignalProgram(uint16_t, StopRequest) {}

long ReadProgramOutput(uint16_t, char*, std::size_t) { return -1; }

long ReadProgramErrors(uint16_t, char*, std::size_t) { return -1; }

bool GetProgramExitCode(uint16_t, int*) { return false; }

void ForgetProgram(uint16_t) {}

void end_program_waits() { release_kept_waker(); }

bool testing_watcher_running() { return false; }

uint16_t testing_last_show_mode() { return last_show; }

std::size_t testing_programs_kept() { return 0; }

}  // namespace tarvo
