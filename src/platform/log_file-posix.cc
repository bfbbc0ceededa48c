#include "platform/log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tarvo {

namespace {

constexpr mode_t NEW_FILE_MODE = 0666;  // less the umask, as any tool's output

void describe(const struct stat& st, LogFileFacts* facts) {
    facts->device = static_cast<uint64_t>(st.st_dev);
    facts->inode = static_cast<uint64_t>(st.st_ino);
    facts->size = static_cast<uint64_t>(st.st_size);
    facts->regular = S_ISREG(st.st_mode);
    facts->directory = S_ISDIR(st.st_mode);
}

int open_at(int directory, const char* name, int flags, int* fd) {
    do {
        *fd = ::openat(directory, name, flags | O_CLOEXEC, NEW_FILE_MODE);
    } while (*fd < 0 && errno == EINTR);
    return *fd < 0 ? errno : 0;
}

// Writes all the bytes, as many writes as the system needs: for a new file,
// which no other writer sees before it is renamed into place.
int write_all(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t n = ::write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

int log_file_facts(int directory, const char* name, LogFileFacts* facts) {
    struct stat st;
    if (::fstatat(directory, name, &st, 0) != 0) return errno;
    describe(st, facts);
    return 0;
}

int LogFile::open_for_reading(int directory, const char* name) {
    close();
    return open_at(directory, name, O_RDONLY | O_NONBLOCK, &fd_);
}

int LogFile::open_for_appending(int directory, const char* name) {
    close();
    return open_at(directory, name, O_RDWR | O_APPEND | O_CREAT, &fd_);
}

void LogFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int LogFile::facts(LogFileFacts* facts) const {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return errno;
    describe(st, facts);
    return 0;
}

int LogFile::read(uint64_t offset, char* buffer, std::size_t count, std::size_t* got) const {
    *got = 0;
    while (*got < count) {
        ssize_t n = ::pread(fd_, buffer + *got, count - *got, static_cast<off_t>(offset + *got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        *got += static_cast<std::size_t>(n);
    }
    return 0;
}

int LogFile::append(const char* bytes, std::size_t count, uint64_t end) {
    ssize_t n;
    do {
        n = ::write(fd_, bytes, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) == count) return 0;
    if (n == 0) return ENOSPC;
    // The system tells why it stopped only when asked for the rest; should
    // it take the rest after all, the lock kept other writers out meanwhile.
    std::size_t rest = count - static_cast<std::size_t>(n);
    ssize_t more = ::write(fd_, bytes + n, rest);
    if (more >= 0 && static_cast<std::size_t>(more) == rest) return 0;
    int error = more < 0 ? errno : ENOSPC;
    if (::ftruncate(fd_, static_cast<off_t>(end)) != 0) return errno;
    return error;
}

int LogFile::cut(uint64_t size) { return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? 0 : errno; }

int rename_log_file(int directory, const char* from, const char* to) {
    return ::renameat(directory, from, directory, to) == 0 ? 0 : errno;
}

int replace_log_file(int directory, const char* name, const char* temporary, const char* bytes, std::size_t count) {
    int fd;
    int error = open_at(directory, temporary, O_WRONLY | O_CREAT | O_TRUNC, &fd);
    if (error) return error;
    error = write_all(fd, bytes, count);
    // Flushed before the rename: without it a crash could leave the new name
    // on a file whose blocks were never written.
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (!error) error = rename_log_file(directory, temporary, name);
    if (error) ::unlinkat(directory, temporary, 0);
    return error;
}

int LogLock::open(int directory, const char* name) {
    close();
    return open_at(directory, name, O_RDWR | O_CREAT, &fd_);
}

void LogLock::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int LogLock::lock() {
    // A lock of the open file description: unlike a classic fcntl lock,
    // which belongs to the process, it keeps out another thread's open of
    // the same file, and unlike flock it holds on NFS too. flock, which
    // also belongs to the open, serves a system without it.
    struct flock whole{};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    for (;;) {
        if (::fcntl(fd_, F_OFD_SETLKW, &whole) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno != EINVAL) return errno;
        break;
    }
    while (::flock(fd_, LOCK_EX) != 0)
        if (errno != EINTR) return errno;
    return 0;
}

void LogLock::unlock() {
    struct flock whole{};
    whole.l_type = F_UNLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd_, F_OFD_SETLK, &whole) != 0) ::flock(fd_, LOCK_UN);
}

}  // namespace tarvo
