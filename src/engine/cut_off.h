// A target whose commands a cancellation cuts off (after its first command
// line started, before its last one finished) must not be left looking up
// to date: the state of its file is recorded before the first line, and
// what the cut-off commands left is undone from that record.
#pragma once

#include <cstdint>

#include "platform/wall_clock.h"

namespace tarvo {

// The target's file just before its first command line, as lstat sees it.
struct TargetFileRecord {
    bool exists;
    bool regular;
    uint64_t device;
    uint64_t inode;
    int64_t size;
    WallTime modified;
};

// One target's commands in progress: what a cancellation needs to undo them.
struct CommandsInProgress {
    const char* name;          // the target; owned by its Target record
    TargetFileRecord before;
    bool at_last_line;         // the line running is the target's last one
    bool cut_off = false;      // a cancellation cut the commands off
    int cut_status = 0;        // then: the status the line running ended with

    // Whether the target is whole once the line running ended with status:
    // it was the last line, and it succeeded.
    bool whole_after(int status) const { return at_last_line && status == 0; }
};

TargetFileRecord record_target_file(const char* name);

// Called when a cancellation is seen after a command line of the target
// ended with status. Once the last line has finished with status 0 the
// target is whole and nothing is done. Otherwise: a regular file that did
// not exist before is deleted ("Deleting file"); a regular file that existed
// and changed gets its recorded time back, so it stays out of date
// ("Restoring the time of"); anything else is left alone.
void undo_cut_off(const CommandsInProgress& commands, int status);

}  // namespace tarvo
