/*
 * Carries the layer's calls to the POSIX functions that take a directory descriptor, so a name is
 * resolved against the directory passed in and not against one the threads share. Both look-ups
 * fill a struct stat and turn it into FileFacts through facts_of. Nothing is kept between calls
 * but errno, which last_error() hands on as the system left it, so a caller reads it before its
 * next system call.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tarvo {

static_assert(WORKING_DIRECTORY == AT_FDCWD);

namespace {

FileFacts facts_of(const struct stat& st) {
    FileFacts facts;
    facts.exists = true;
    facts.regular = S_ISREG(st.st_mode);
    facts.directory = S_ISDIR(st.st_mode);
    facts.fifo = S_ISFIFO(st.st_mode);
    // 0222 joins the write bits of owner, group and others: 0464 & 0222 leaves 0020, so the file
    // is not read-only, while 0444 leaves 0.
    facts.read_only = (st.st_mode & 0222) == 0;
    facts.modified = WallTime{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    facts.device = static_cast<uint64_t>(st.st_dev);
    facts.inode = static_cast<uint64_t>(st.st_ino);
    facts.size = static_cast<int64_t>(st.st_size);
    return facts;
}

}  // namespace

int last_error() { return errno; }

FileFacts look_up_file(int directory, const char* name, SymbolicLinks links) {
    struct stat st;
    int flags = links == SymbolicLinks::followed ? 0 : AT_SYMLINK_NOFOLLOW;
    if (::fstatat(directory, name, &st, flags) != 0) return FileFacts{};
    return facts_of(st);
}

FileFacts look_up_open_file(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return FileFacts{};
    return facts_of(st);
}

int open_for_reading(int directory, const char* name, Blocking blocking) {
    int flags = O_RDONLY | O_CLOEXEC | (blocking == Blocking::nonblocking ? O_NONBLOCK : 0);
    return ::openat(directory, name, flags);
}

int open_for_writing(int directory, const char* name, WriteMode mode) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == WriteMode::append ? O_APPEND : O_TRUNC);
    return ::openat(directory, name, flags, 0666);
}

int duplicate_standard_input() { return ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0); }

std::ptrdiff_t read_file(int fd, void* buffer, std::size_t size) {
    ssize_t n;
    // EINTR alone repeats the call. EAGAIN from a nonblocking descriptor goes back to the caller
    // as -1, since repeating here would spin.
    do n = ::read(fd, buffer, size);
    while (n < 0 && errno == EINTR);
    return n;
}

std::ptrdiff_t read_file_once(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }

std::ptrdiff_t write_file(int fd, const void* buffer, std::size_t size) {
    ssize_t n;
    do n = ::write(fd, buffer, size);
    while (n < 0 && errno == EINTR);
    return n;
}

int wait_until_readable(int fd, int milliseconds) {
    pollfd watched{fd, POLLIN, 0};
    // Not repeated after EINTR: starting over with the full milliseconds would stretch the wait
    // past its limit.
    return ::poll(&watched, 1, milliseconds);
}

void close_file(int fd) { ::close(fd); }

bool remove_file(int directory, const char* name) { return ::unlinkat(directory, name, 0) == 0; }

bool set_file_times(int directory, const char* name, WallTime time) {
    struct timespec at{static_cast<time_t>(time.seconds), time.nanoseconds};
    struct timespec times[2] = {at, at};
    return ::utimensat(directory, name, times, 0) == 0;
}

bool restore_modification_time(int directory, const char* name, WallTime time) {
    // The first entry is the access time, the second the modification time; UTIME_OMIT leaves the
    // first untouched.
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(time.seconds), time.nanoseconds}};
    return ::utimensat(directory, name, times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool set_file_times_to_now(int directory, const char* name) {
    struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    return ::utimensat(directory, name, times, 0) == 0;
}

}  // namespace tarvo
