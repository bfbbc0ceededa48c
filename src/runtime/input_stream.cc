#include "runtime/input_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/end_run.h"
#include "runtime/memory.h"

namespace tarvo {

namespace {

int open_makefile(const char* name) {
    if (std::strcmp(name, "-") == 0) return ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    int fd;
    do {
        fd = ::open(name, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

[[noreturn]] void cannot_read(const char* name) { fatal_error("can't read makefile '%s'", name); }

}  // namespace

InputStream::InputStream(const char* name) : name_(name), fd_(open_makefile(name)) {
    if (!fd_) cannot_read(name);
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0 || S_ISDIR(st.st_mode)) cannot_read(name);
    block_ = static_cast<char*>(alloc_or_die(BLOCK_SIZE));
}

InputStream::InputStream(const char* name, const char* bytes, std::size_t size)
    : name_(name), buffer_(bytes), filled_(size), ended_(true) {}

InputStream::~InputStream() { free_block(block_); }

bool InputStream::refill() {
    if (ended_) return false;
    ssize_t got;
    do {
        got = ::read(fd_.get(), block_, BLOCK_SIZE);
    } while (got < 0 && errno == EINTR);
    if (got < 0) cannot_read(name_);
    if (got == 0) {
        ended_ = true;
        return false;
    }
    buffer_ = block_;
    position_ = 0;
    filled_ = static_cast<std::size_t>(got);
    return true;
}

}  // namespace tarvo
