// The build log's calls of the system: reading the log, appending to it,
// cutting it, renaming it, replacing it with a new file, and the lock that
// keeps the writers of several runs apart, whether they are threads of one
// process or processes of their own. Every name is looked up from a
// directory handle (WORKING_DIRECTORY: the process's working directory); every
// failure is an errno value, 0 meaning none.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/system_handle.h"

namespace tarvo {

// What tells one file from another, and how long it is.
struct LogFileFacts {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    bool regular = false;
    bool directory = false;

    bool same_file(const LogFileFacts& other) const { return device == other.device && inode == other.inode; }
};

// The facts of the file that name names now, links followed; ENOENT when
// there is none.
int log_file_facts(SystemHandle directory, const char* name, LogFileFacts* facts);

class LogFile {
public:
    LogFile() = default;
    ~LogFile() { close(); }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // For reading only; ENOENT when there is no such file. Opening a FIFO
    // does not wait for its writer.
    int open_for_reading(SystemHandle directory, const char* name);
    // For reading and appending, created (with the umask's permissions)
    // when missing.
    int open_for_appending(SystemHandle directory, const char* name);
    bool is_open() const { return fd_ != NO_HANDLE; }
    void close();

    int facts(LogFileFacts* facts) const;
    // Reads count bytes from offset; *got is less only where the file ends.
    int read(uint64_t offset, char* buffer, std::size_t count, std::size_t* got) const;
    // Writes the bytes at the file's end in one write. end is the file's
    // size now, which the caller knows under the lock: when the system takes
    // only part of the bytes, the file is cut back to end, so that no part of
    // a record stays, and the error is why the rest was refused.
    int append(const char* bytes, std::size_t count, uint64_t end);
    int cut(uint64_t size);

private:
    SystemHandle fd_ = NO_HANDLE;
};

int rename_log_file(SystemHandle directory, const char* from, const char* to);

// Writes the bytes to temporary (created, or emptied), flushes them to the
// disk and renames temporary over name, so that name holds either its old
// bytes or the new ones whatever happens meanwhile. On failure temporary is
// removed and name left as it was.
int replace_log_file(SystemHandle directory, const char* name, const char* temporary, const char* bytes, std::size_t count);

// An exclusive lock held through a file of its own, which is never renamed
// or removed: the log itself is replaced when it is compacted, and a lock
// on the old file would not keep out a writer of the new one.
class LogLock {
public:
    LogLock() = default;
    ~LogLock() { close(); }
    LogLock(const LogLock&) = delete;
    LogLock& operator=(const LogLock&) = delete;

    // Opens the lock file name, creating it when missing.
    int open(SystemHandle directory, const char* name);
    bool is_open() const { return fd_ != NO_HANDLE; }
    void close();

    // Waits until no other open of the lock file holds the lock, then takes
    // it. Two opens exclude each other whether they are in two processes or
    // in two threads of one, which a process-wide lock would not do.
    int lock();
    void unlock();

private:
    SystemHandle fd_ = NO_HANDLE;
};

}  // namespace tarvo
