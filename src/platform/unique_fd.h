// A file handle closed when it goes out of scope, so that a run ending
// in the middle of a read leaves nothing open.
#pragma once

#include "platform/files.h"

namespace tarvo {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(SystemHandle fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    explicit operator bool() const { return fd_ != NO_HANDLE; }
    SystemHandle get() const { return fd_; }
    SystemHandle release() {
        SystemHandle fd = fd_;
        fd_ = NO_HANDLE;
        return fd;
    }
    void reset(SystemHandle fd = NO_HANDLE) {
        if (fd_ != NO_HANDLE) close_file(fd_);
        fd_ = fd;
    }

private:
    SystemHandle fd_ = NO_HANDLE;
};

}  // namespace tarvo
