// Separate programs. WinExec starts one; its waiter (MsgWaitForProgram)
// notices its end, or, once the waiter has let go, the layer's own thread
// does; the end's exit code is kept until collected and the notification
// callbacks are told. A program's standard output and standard error
// share one pipe, which its waiter reads, unless its start asks for a pipe
// of standard error's own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/system_handle.h"

namespace tarvo {

class ProgramPaths;
class ChildStack;
class JobPool;

// What a start inside a run takes from the run: the layers above keep these
// values from one start to the next and hand them down; a start outside
// every run passes none and takes the process's own.
struct ProgramSetting {
    char* const* environment;  // the run's environment block
    SystemHandle directory;    // a handle of the run's directory, or WORKING_DIRECTORY
    ProgramPaths* paths;       // the files program names were found to mean
    ChildStack* stack;         // where the run's programs start from
    // The job pool the run's programs share with it: they inherit what its
    // --jobserver-auth= names. nullptr: none, and they inherit no descriptor.
    const JobPool* pool;
};

// Where a started program's standard error goes: into the pipe of its
// standard output, so that the two keep their order, or into a pipe of its
// own (ReadProgramErrors), so that a reader can tell them apart.
enum class ErrorPipe { shared, own };

// Starts the program a command line names and returns its instance handle,
// or a value below 32 when it cannot start: 0 no memory, 2 no such program,
// 11 the system would not run it. The program gets the setting's
// environment and starts in its directory (the process's without one),
// with the host's standard input and the output pipe (and the error pipe,
// for ErrorPipe::own); it inherits no other descriptor but those of the
// setting's job pool. "command.com /c TEXT" runs /bin/sh -c TEXT, except
// that a drive change or a "rem" line succeeds at once without starting
// anything. show is only kept, for tests.
uint16_t WinExec(const char* command_line, uint16_t show, ErrorPipe errors = ErrorPipe::shared,
                 const ProgramSetting* setting = nullptr);

// WinExec for one job of a parallel build: the program also leads a process
// group of its own, so that a signal meant for it never reaches the host, and
// reads its standard input from /dev/null, so that programs running at once
// never compete for the host's.
uint16_t WinExecJob(const char* command_line, uint16_t show, ErrorPipe errors = ErrorPipe::shared,
                    const ProgramSetting* setting = nullptr);

// Why the calling thread's latest WinExec or WinExecJob did not start its
// program: the errno value the system refused it with (ENOENT when no file
// of its name was found); 0 when it started, or when the layer's own
// memory or descriptors ran out.
int last_start_error();

constexpr int PROGRAM_WAIT_MESSAGE = 1;
constexpr int PROGRAM_WAIT_OUTPUT = 2;
constexpr int PROGRAM_WAIT_ENDED = 4;
constexpr int PROGRAM_WAIT_CANCEL = 8;
constexpr int PROGRAM_WAIT_SLOT = 16;

// What else ends a wait for programs: a handle that becomes readable when
// the run is asked to stop (NO_HANDLE: none), and a time limit (-1: none).
struct ProgramWaitLimits {
    SystemHandle cancel_descriptor = NO_HANDLE;
    int timeout_ms = -1;
    // A run's waits keep the thread's waker from one wait to the next.
    bool keep_waker = false;
    // A job pool whose slot the waiter wants: the wait also ends when a
    // token may be in it, or when the shared implicit slot of a pool joined
    // may be free (and the waiter holds it not). nullptr: none wanted.
    const JobPool* slot_pool = nullptr;
};

// Sleeps until the calling task's queue holds a message, the program's
// output or errors can be read (which includes a pipe reaching its end), the
// program has ended, the cancel descriptor is readable or the time is up.
// Gives a combination of the first four flags above, 0 when the time ran
// out; ENDED without OUTPUT means that the pipes held nothing the program
// wrote.
int MsgWaitForProgram(uint16_t instance, const ProgramWaitLimits& limits = {});

// MsgWaitForProgram for several programs at once (none too), which also
// ends with PROGRAM_WAIT_SLOT when a slot of the limits' slot_pool may be
// had.
int MsgWaitForPrograms(const uint16_t* instances, std::size_t count, const ProgramWaitLimits& limits);

// How a running program is asked to end: stop lets it clean up first (SIGTERM
// on POSIX), kill ends it at once (SIGKILL).
enum class StopRequest { stop, kill };

// Sends the request to the process group a job's program leads (WinExecJob),
// as long as the program has not been reaped: after that its number may
// belong to another process.
void SignalProgramGroup(uint16_t instance, StopRequest request);
// Sends the request to the program's own process only, for a program that
// shares the host's process group (WinExec), under the same condition.
void SignalProgram(uint16_t instance, StopRequest request);

// A cancel has stopped the run's programs, and what they left is about to be
// undone: whatever they started that is still running is ended, and the call
// returns once none of it is left, so that no file it holds open is in the
// way. On Windows the run's job object is ended and tells when it is empty;
// on POSIX a stopped program's children are left as they are, and this
// returns at once.
void end_programs_left(ChildStack& stack);

// What the program has written, without waiting: the byte count, 0 when
// nothing is there now, -1 once the pipe has reached its end (every writer
// gone; the pipe is then closed) or for an unknown program.
long ReadProgramOutput(uint16_t instance, char* buffer, std::size_t size);
// ReadProgramOutput for the pipe of standard error of a program started with
// ErrorPipe::own; -1 for any other program.
long ReadProgramErrors(uint16_t instance, char* buffer, std::size_t size);
// Either of the two.
using ProgramPipeReader = long (*)(uint16_t instance, char* buffer, std::size_t size);

// True once the program has ended; code is then its exit code, or 128 plus
// the signal that ended it (0 when the host reaps children itself).
bool GetProgramExitCode(uint16_t instance, int* code);

// The waiter is done with the program: its pipes are closed, and its entry and
// handles go once it has ended (at once when it has).
void ForgetProgram(uint16_t instance);

// The calling thread's outermost run is over: the waker its waits kept is
// closed, and a watcher thread with nothing left to watch is joined, so that
// between runs the layer holds no thread or descriptor for programs.
void end_program_waits();

// Testing: whether the watcher thread runs now.
bool testing_watcher_running();
// Testing: the show mode of the latest start, and the programs kept now.
uint16_t testing_last_show_mode();
std::size_t testing_programs_kept();

}  // namespace tarvo
