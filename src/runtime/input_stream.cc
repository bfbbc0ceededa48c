#include "runtime/input_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "runtime/memory.h"
#include "runtime/run_ground.h"
#include "runtime/wait_readable.h"

namespace tarvo {

namespace {

SystemHandle open_makefile(const char* name) {
    if (std::strcmp(name, "-") == 0) return duplicate_standard_input();
    SystemHandle fd;
    // A FIFO opened to block waits for its writer in open(), out of the
    // host's reach; reading it waits in wait_readable instead.
    do {
        fd = open_for_reading(run_directory_fd(), name, Blocking::nonblocking);
    } while (fd == NO_HANDLE && last_error() == EINTR);
    return fd;
}

[[noreturn]] void cannot_read(const char* name) { fail_run("can't read makefile '%s'", name); }

}  // namespace

InputStream::InputStream(const char* name) : name_(name), fd_(open_makefile(name)) {
    if (!fd_) cannot_read(name);
    FileFacts facts = look_up_open_file(fd_.get());
    if (!facts.exists || facts.directory) cannot_read(name);
    waits_ = !facts.regular;
    identity_ = FileIdentity{facts.device, facts.inode};
    // A small file gets a block of about its size, with room for the read
    // that finds the end: a block of BLOCK_SIZE would cost its pages for
    // nothing. A file that grows meanwhile is still read whole, in blocks of
    // at least SMALL_BLOCK.
    if (!waits_ && facts.size >= 0 && static_cast<uint64_t>(facts.size) < BLOCK_SIZE)
        block_size_ = std::max(static_cast<std::size_t>(facts.size) + 1, SMALL_BLOCK);
    block_ = static_cast<char*>(alloc_or_die(block_size_));
}

InputStream::InputStream(const char* name, const char* bytes, std::size_t size)
    : name_(name),
      buffer_(bytes),
      filled_(size),
      ended_(true),
      identity_{0, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(bytes))} {}

InputStream::~InputStream() { free_block(block_); }

bool InputStream::refill() {
    if (ended_) return false;
    std::ptrdiff_t got;
    do {
        // A FIFO's non-blocking read before its first writer gives 0, not
        // the end: the wait comes first.
        if (waits_) wait_readable(fd_.get());
        got = read_file_once(fd_.get(), block_, block_size_);
    } while (got < 0 && (last_error() == EINTR || last_error() == EAGAIN));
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
