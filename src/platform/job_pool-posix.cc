// The pool as GNU make keeps it on POSIX systems. Every read is of a
// descriptor of the pool's own, opened nonblocking: the pipe's inherited
// descriptors share their file description (and its flags) with the make
// that made them and with every other program of the build, so the pool
// reopens the pipe through /proc/self/fd. A token is waited for by polling
// that descriptor; a read that finds the token gone (another process took
// it first) simply gives none.
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/job_pool.h"
#include "platform/job_pool_access.h"

namespace tarvo {

namespace {

constexpr char TOKEN = '+';
constexpr const char FIFO_NAME[] = "/pool";

// The implicit slot of every run of the process that joins a pool: an
// eventfd whose count is 1 while the slot is free, so that a run can wait
// for it beside its programs. Made by the first run that joins and closed
// by the last, so that between runs the library keeps no descriptor.
struct SharedImplicitSlot {
    std::mutex lock;
    int users = 0;
    int fd = -1;  // written only under lock, while no user exists
};
SharedImplicitSlot shared_slot;

bool join_shared_slot() {
    std::lock_guard<std::mutex> guard(shared_slot.lock);
    if (shared_slot.users == 0) {
        shared_slot.fd = ::eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK);
        if (shared_slot.fd < 0) return false;
    }
    ++shared_slot.users;
    return true;
}

void leave_shared_slot() {
    std::lock_guard<std::mutex> guard(shared_slot.lock);
    if (--shared_slot.users > 0) return;
    ::close(shared_slot.fd);
    shared_slot.fd = -1;
}

bool read_byte(int fd, char* byte) {
    for (;;) {
        ssize_t n = ::read(fd, byte, 1);
        if (n == 1) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

void write_byte(int fd, char byte) {
    while (::write(fd, &byte, 1) < 0 && errno == EINTR) {
    }
}

bool is_pipe(int fd) {
    struct stat facts {};
    return ::fstat(fd, &facts) == 0 && S_ISFIFO(facts.st_mode);
}

// A description of the pipe behind fd of the pool's own.
int reopen(int fd, int mode) {
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return ::open(path, mode | O_NONBLOCK | O_CLOEXEC);
}

// "R,W": two descriptor numbers, each above standard error (a pool on 0 to
// 2 would be a program's standard streams).
bool parse_descriptors(const char* text, int* read_fd, int* write_fd) {
    char* end = nullptr;
    long r = std::strtol(text, &end, 10);
    if (end == text || *end != ',') return false;
    const char* second = end + 1;
    long w = std::strtol(second, &end, 10);
    if (end == second || *end != '\0') return false;
    if (r < 3 || w < 3 || r > INT32_MAX || w > INT32_MAX) return false;
    *read_fd = static_cast<int>(r);
    *write_fd = static_cast<int>(w);
    return true;
}

// Moves a new descriptor above standard error, where a program's dup2 of
// its standard streams cannot land on it.
int above_standard_streams(int fd) {
    if (fd < 0 || fd > 2) return fd;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

}  // namespace

SystemHandle JobPoolAccess::implicit_descriptor(const JobPool& pool) {
    return pool.shares_implicit_ && !pool.holds_implicit_ ? shared_slot.fd : -1;
}

bool JobPool::join(const char* auth, ImplicitSlot implicit) {
    close();
    if (std::strncmp(auth, "fifo:", 5) == 0) {
        const char* path = auth + 5;
        read_ = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        write_ = read_ >= 0 ? ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    } else {
        int r = -1;
        int w = -1;
        if (!parse_descriptors(auth, &r, &w) || !is_pipe(r) || !is_pipe(w)) return false;
        read_ = reopen(r, O_RDONLY);
        write_ = read_ >= 0 ? reopen(w, O_WRONLY) : -1;
        kept_[0] = r;
        kept_[1] = w;
    }
    bool shares = implicit == ImplicitSlot::shared;
    if (write_ < 0 || !is_pipe(read_) || (shares && !join_shared_slot())) {
        kept_[0] = kept_[1] = -1;
        close();
        return false;
    }
    shares_implicit_ = shares;
    return true;
}

int JobPool::serve(PoolForm form, int tokens, const char* temporary) {
    close();
    served_ = true;
    if (form == PoolForm::pipe) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
        kept_[0] = above_standard_streams(ends[0]);
        kept_[1] = above_standard_streams(ends[1]);
        if (kept_[0] < 0 || kept_[1] < 0) {
            int error = errno;
            close();
            return error;
        }
        read_ = reopen(kept_[0], O_RDONLY);
        write_ = read_ >= 0 ? reopen(kept_[1], O_WRONLY) : -1;
        std::snprintf(auth_, sizeof auth_, "%d,%d", kept_[0], kept_[1]);
    } else {
        // MAKEFLAGS separates its words by blanks: a path with one would
        // not reach the programs whole.
        if (!temporary || !*temporary || std::strpbrk(temporary, " \t\n")) temporary = "/tmp";
        // The directory is the process's alone (0700), so that no other
        // user can put a FIFO of their own in the pool's place.
        int written = std::snprintf(directory_, sizeof directory_ - sizeof FIFO_NAME, "%s/tarvo-XXXXXX", temporary);
        if (written < 0 || static_cast<std::size_t>(written) >= sizeof directory_ - sizeof FIFO_NAME) {
            directory_[0] = '\0';
            close();
            return ENAMETOOLONG;
        }
        if (!::mkdtemp(directory_)) {
            int error = errno;
            directory_[0] = '\0';
            close();
            return error;
        }
        std::snprintf(auth_, sizeof auth_, "fifo:%s%s", directory_, FIFO_NAME);
        const char* path = auth_ + 5;
        if (::mkfifo(path, 0600) == 0 && ::chmod(path, 0600) == 0) {
            read_ = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            write_ = read_ >= 0 ? ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        }
    }
    if (read_ < 0 || write_ < 0) {
        int error = errno;
        close();
        return error != 0 ? error : EIO;
    }
    for (int i = 0; i < tokens; ++i) write_byte(write_, TOKEN);
    tokens_ = tokens;
    return 0;
}

bool JobPool::try_take_implicit() {
    if (holds_implicit_ || !is_open()) return false;
    if (shares_implicit_) {
        uint64_t count = 0;
        ssize_t n;
        while ((n = ::read(shared_slot.fd, &count, sizeof count)) < 0 && errno == EINTR) {
        }
        if (n != sizeof count) return false;
    }
    holds_implicit_ = true;
    return true;
}

void JobPool::give_back_implicit() {
    if (!holds_implicit_) return;
    holds_implicit_ = false;
    if (!shares_implicit_) return;
    const uint64_t one = 1;
    while (::write(shared_slot.fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

bool JobPool::try_take(char* token) { return is_open() && read_byte(read_, token); }

void JobPool::give_back(char token) {
    if (is_open()) write_byte(write_, token);
}

int JobPool::take_all() {
    int count = 0;
    char token;
    while (try_take(&token)) ++count;
    return count;
}

void JobPool::close() {
    give_back_implicit();
    if (shares_implicit_) leave_shared_slot();
    for (int* fd : {&read_, &write_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    // A joined pool's inherited descriptors belong to the calling make.
    if (served_) {
        for (int fd : kept_)
            if (fd >= 0) ::close(fd);
    }
    kept_[0] = kept_[1] = -1;
    if (directory_[0] != '\0') {
        if (auth_[0] != '\0') ::unlink(auth_ + 5);
        ::rmdir(directory_);
    }
    directory_[0] = '\0';
    auth_[0] = '\0';
    served_ = shares_implicit_ = false;
    tokens_ = 0;
}

}  // namespace tarvo
