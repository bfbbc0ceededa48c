// Inside the layer: the table of started programs that WinExec fills and the
// watcher empties. Every field is guarded by programs_lock.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>

#include "platform/task.h"

namespace tarvo {

struct Program {
    TaskEntry task{};
    pid_t pid = 0;
    int pidfd = -1;   // until the program is reaped (by the watcher or its waiter)
    int output = -1;  // read end of the output pipe, until its end or the waiter lets go
    int errors = -1;  // the same for a pipe of standard error's own; -1: none
    // The layer's copies of the pipes' write ends, kept until the program
    // has ended: the program's own exit then never wakes its waiter twice
    // (once for a pipe's end, once more for the exit itself).
    int writer = -1;
    int error_writer = -1;
    uint16_t show = 0;
    bool ended = false;
    bool notified = false;  // the notification callbacks have been told
    bool abandoned = false; // the waiter is gone: erase once notified
    int code = 0;
};

extern std::mutex programs_lock;
std::map<uint16_t, Program>& programs();

// Closes the layer's write ends of the program's pipes. Lock held.
void close_writer(Program& p);
// Removes an entry: closes its pipes and releases its handles. Lock held.
void erase_program(std::map<uint16_t, Program>::iterator entry);

// Puts the program's pidfd into its entry, for its waiter to sleep on: the
// one its start gave, else one asked for now; where there is none, a thread
// of the layer waits for it. False when its end could not be learnt at all.
bool watch_program(uint16_t instance, pid_t pid, int pidfd);
// A program that ended before it was watched, with exit code 0: recorded and
// told at once, on the calling thread.
void report_ended_early(uint16_t instance);
// The waiter's own look at its program's pidfd: reaps the program if it has
// ended and no one else has reaped it, and tells the notification callbacks
// on the waiter's thread. True when this call reaped it.
bool reap_for_waiter(uint16_t instance);
// Lock held: the waiter let go of a program that has not ended; the watcher
// (or a thread of its own) reaps it and tells its end.
void hand_to_watcher(std::map<uint16_t, Program>::iterator entry);
// Joins a watcher thread whose loop is over and closes its descriptors.
void collect_finished_watcher();

}  // namespace tarvo
