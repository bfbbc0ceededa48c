#include "engine/cut_off.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/output.h"
#include "runtime/run_ground.h"

namespace tarvo {

TargetFileRecord record_target_file(const char* name) {
    TargetFileRecord record{};
    struct stat st;
    if (::fstatat(run_directory_fd(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) return record;
    record.exists = true;
    record.regular = S_ISREG(st.st_mode);
    record.device = st.st_dev;
    record.inode = st.st_ino;
    record.size = st.st_size;
    record.modified = st.st_mtim;
    return record;
}

namespace {

bool differs(const TargetFileRecord& a, const TargetFileRecord& b) {
    return a.device != b.device || a.inode != b.inode || a.size != b.size ||
           a.modified.tv_sec != b.modified.tv_sec || a.modified.tv_nsec != b.modified.tv_nsec;
}

}  // namespace

void undo_cut_off(const CommandsInProgress& commands, int status) {
    if (commands.whole_after(status)) return;
    const TargetFileRecord& before = commands.before;
    TargetFileRecord now = record_target_file(commands.name);
    if (!now.regular) return;
    // A step that fails says so: the file may still look up to date.
    if (!before.exists) {
        print_out("Deleting file '%s'\n", commands.name);
        if (::unlinkat(run_directory_fd(), commands.name, 0) != 0)
            print_out("Could not delete '%s'\n", commands.name);
    } else if (before.regular && differs(before, now)) {
        print_out("Restoring the time of '%s'\n", commands.name);
        // The time of the last access is left as the commands left it.
        struct timespec times[2] = {{0, UTIME_OMIT}, before.modified};
        if (::utimensat(run_directory_fd(), commands.name, times, AT_SYMLINK_NOFOLLOW) != 0)
            print_out("Could not restore the time of '%s'\n", commands.name);
    }
}

}  // namespace tarvo
