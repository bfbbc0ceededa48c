// Files as the layers above reach them: each name is looked up from a
// directory descriptor (a run's directory, or WORKING_DIRECTORY), since the
// process's working directory is shared by runs on other threads. A call
// that fails leaves the system's reason for last_error().
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/system_handle.h"
#include "platform/wall_clock.h"

namespace tarvo {

// The directory descriptor that stands for the process's working directory,
// looked up afresh by every name.
constexpr SystemHandle WORKING_DIRECTORY = -100;

// The errno value that says why the calling thread's latest failed call of
// this layer failed. Valid until the thread's next call of the system.
int last_error();

// What a look-up tells of a file.
struct FileFacts {
    bool exists;     // false when the look-up failed (no such file: ENOENT)
    bool regular;
    bool directory;
    bool fifo;
    bool read_only;  // no write permission for anyone: the system's read-only file
    WallTime modified;
    uint64_t device;
    uint64_t inode;
    int64_t size;
};

enum class SymbolicLinks { followed, not_followed };

// The facts of the file name, or of the link itself where links are not
// followed. The hot path of every build: one look-up, nothing allocated.
FileFacts look_up_file(SystemHandle directory, const char* name, SymbolicLinks links);

// The facts of the file open as fd.
FileFacts look_up_open_file(SystemHandle fd);

// Whether reading a descriptor may wait for bytes to come: a nonblocking
// read fails with EAGAIN instead, and a nonblocking open of a FIFO does not
// wait for its writer either.
enum class Blocking { blocking, nonblocking };

// Opens name for reading, closed in the programs the process starts; -1
// when it cannot. One attempt: a caller that must, tries again after EINTR.
SystemHandle open_for_reading(SystemHandle directory, const char* name, Blocking blocking);

// Whether writing starts with the file emptied or at its end.
enum class WriteMode { truncate, append };

// Opens name for writing, created (read and write for all, less the
// process's umask) where it is missing, closed in the programs the process
// starts; -1 when it cannot. One attempt, as open_for_reading.
SystemHandle open_for_writing(SystemHandle directory, const char* name, WriteMode mode);

// A descriptor of the process's standard input of its own, closed in the
// programs the process starts: closing it leaves descriptor 0 open.
SystemHandle duplicate_standard_input();

// Reads up to size bytes at the descriptor's position: how many were read,
// 0 at the end, -1 on failure. Tried again when a signal interrupts it.
std::ptrdiff_t read_file(SystemHandle fd, void* buffer, std::size_t size);
// The same in one attempt, for a reader that waits for the descriptor
// before each: it tries again itself after EINTR and EAGAIN.
std::ptrdiff_t read_file_once(SystemHandle fd, void* buffer, std::size_t size);

// Writes up to size bytes: how many were written, -1 on failure. Tried
// again when a signal interrupts it.
std::ptrdiff_t write_file(SystemHandle fd, const void* buffer, std::size_t size);

// Waits at most milliseconds for fd to have something a read would tell
// (bytes, their end, an error): above 0 when it has, 0 when the time ran
// out, -1 when the wait failed (EINTR: a signal came).
int wait_until_readable(SystemHandle fd, int milliseconds);

// Closes a descriptor that a call of this layer opened.
void close_file(SystemHandle fd);

// Removes the file name (never a directory); false when it cannot.
bool remove_file(SystemHandle directory, const char* name);

// Sets the access and modification times of name (a link followed) to time,
// never creating the file; false when it cannot, as when the caller does not
// own the file.
bool set_file_times(SystemHandle directory, const char* name, WallTime time);
// The same with the clock's now, which needs only permission to write.
bool set_file_times_to_now(SystemHandle directory, const char* name);
// Sets the modification time of name itself (a link not followed) back to
// time, leaving the time of its last access as it is; false when it cannot.
bool restore_modification_time(SystemHandle directory, const char* name, WallTime time);

}  // namespace tarvo
