// Inside the Windows bodies: the table of started programs, their pipes and
// the group (job object and completion port) each belongs to. Every field
// of an entry is guarded by programs_lock.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/task.h"

namespace tarvo {

// The programs of one run, or of every start made outside a run: a job
// object that ends whatever is left of them once the group goes
// (kill-on-close), and the completion port the waits for them sleep on. A
// program holds its group as long as its entry lives.
struct ProgramGroup {
    ProgramGroup();
    ~ProgramGroup();
    ProgramGroup(const ProgramGroup&) = delete;
    ProgramGroup& operator=(const ProgramGroup&) = delete;
    bool is_open() const { return job && port; }

    HANDLE job = nullptr;
    HANDLE port = nullptr;
};

// The read end of one of a program's pipes, read ahead into its own buffer by
// one overlapped read at a time, whose completion posts to the group's port.
struct PipeReader {
    HANDLE pipe = nullptr;
    OVERLAPPED overlapped{};
    bool pending = false;  // a read is under way: overlapped and buffer are the system's
    bool at_end = false;   // every writer has gone
    std::size_t have = 0;  // bytes read and not yet handed out, from offset
    std::size_t offset = 0;
    char buffer[4096];
};

struct Program {
    TaskEntry task{};
    std::shared_ptr<ProgramGroup> group;
    HANDLE process = nullptr;
    DWORD process_id = 0;
    HANDLE exit_wait = nullptr;  // the registered wait for the process's end
    std::unique_ptr<PipeReader> output;
    std::unique_ptr<PipeReader> errors;  // a pipe of standard error's own; none: shared
    uint16_t show = 0;
    bool ended = false;     // the end has been taken and recorded
    bool notified = false;  // the notification callbacks have been told
    bool abandoned = false; // the waiter is gone: erase once notified
    int code = 0;
};

extern std::mutex programs_lock;
std::map<uint16_t, Program>& programs();

// Completion keys on a group's port: a pipe's read (the instance with
// which pipe), a program's end, and a wake of the waiter (its queue, a
// cancel request): each only ends a sleep, the table tells what happened.
constexpr ULONG_PTR KEY_WAKE = 0x40000;
inline ULONG_PTR output_key(uint16_t instance) { return instance; }
inline ULONG_PTR end_key(uint16_t instance) { return 0x10000u + instance; }

// Lock held. Takes a finished read into the reader's buffer; starts the next
// one when the buffer is empty. False once the pipe has ended.
bool refresh_reader(PipeReader& reader);
// Lock held. Stops the reader's read, waits until the system has let go of
// its buffer, and closes its pipe.
void close_reader(std::unique_ptr<PipeReader>& reader);
// Removes an entry with everything it holds. Lock held.
void erase_program(std::map<uint16_t, Program>::iterator entry);

// Watches the started program's process: its end posts to its group's port,
// or, once its waiter has let go, is told on the system's wait thread. False
// when no wait can be registered.
bool watch_program(uint16_t instance);
// The waiter's own look at its program: takes and tells the end if the
// process has ended and no one else has taken it. True when this call took it.
bool reap_for_waiter(uint16_t instance);
// A program that ended before it started (a drive change, a comment): its
// end, code 0, is recorded and told at once on the calling thread.
void report_ended_early(uint16_t instance);

}  // namespace tarvo
