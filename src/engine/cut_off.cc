#include "engine/cut_off.h"

#include "host/instance.h"
#include "host/output.h"
#include "platform/files.h"
#include "platform/program.h"
#include "runtime/run_ground.h"

namespace tarvo {

TargetFileRecord record_target_file(const char* name) {
    TargetFileRecord record{};
    FileFacts facts = look_up_file(run_directory_fd(), name, SymbolicLinks::not_followed);
    if (!facts.exists) return record;
    record.exists = true;
    record.regular = facts.regular;
    record.device = facts.device;
    record.inode = facts.inode;
    record.size = facts.size;
    record.modified = facts.modified;
    return record;
}

namespace {

bool differs(const TargetFileRecord& a, const TargetFileRecord& b) {
    return a.device != b.device || a.inode != b.inode || a.size != b.size ||
           a.modified.seconds != b.modified.seconds || a.modified.nanoseconds != b.modified.nanoseconds;
}

}  // namespace

void undo_cut_off(const CommandsInProgress& commands, int status) {
    if (commands.whole_after(status)) return;
    // A killed program's file cannot be deleted while a process still holds it.
    end_programs_left(run().exec.child_stack);
    const TargetFileRecord& before = commands.before;
    TargetFileRecord now = record_target_file(commands.name);
    if (!now.regular) return;
    // A step that fails says so: the file may still look up to date.
    if (!before.exists) {
        print_out("Deleting file '%s'\n", commands.name);
        if (!remove_file(run_directory_fd(), commands.name))
            print_out("Could not delete '%s'\n", commands.name);
    } else if (before.regular && differs(before, now)) {
        print_out("Restoring the time of '%s'\n", commands.name);
        // The time of the last access is left as the commands left it.
        if (!restore_modification_time(run_directory_fd(), commands.name, before.modified))
            print_out("Could not restore the time of '%s'\n", commands.name);
    }
}

}  // namespace tarvo
