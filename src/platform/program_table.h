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
    int pidfd = -1;   // while the watcher's poll watches the program
    int output = -1;  // read end of the output pipe, until its end or the waiter lets go
    uint16_t show = 0;
    bool ended = false;
    bool notified = false;  // the notification callbacks have been told
    bool abandoned = false; // the waiter is gone: erase once notified
    int code = 0;
};

extern std::mutex programs_lock;
std::map<uint16_t, Program>& programs();

// Removes an entry: closes its pipe and releases its handles. Lock held.
void erase_program(std::map<uint16_t, Program>::iterator entry);

// Starts the watcher thread once; false when it cannot run.
bool start_watcher();
// Has the watcher follow a started program. False when it cannot.
bool watch_program(uint16_t instance, pid_t pid);
// A program that ended before it was watched, with exit code 0.
void report_ended_early(uint16_t instance);

}  // namespace tarvo
