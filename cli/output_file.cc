#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarvo_cli {

namespace {

constexpr std::size_t BUFFER_SIZE = 1 << 16;

// Why a file of that name may not be replaced (an errno), 0 when it may or
// there is none. The rename would replace a read-only file all the same;
// its owner made it so to keep it.
#if defined(_WIN32)
// Not inherited by programs, and bytes as they are (no CR before each LF).
constexpr int OPEN_PRIVATE = O_NOINHERIT | O_BINARY;

// Windows has no links to pass over here.
int replacing_failure(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return errno == ENOENT ? 0 : errno;
    if (S_ISDIR(status.st_mode)) return EISDIR;
    return (status.st_mode & S_IWRITE) == 0 ? EACCES : 0;
}

// rename does not replace a file there; MoveFileEx does, in one step.
int replace_file(const char* from, const char* to) {
    return ::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) ? 0 : -1;
}
#else
constexpr int OPEN_PRIVATE = O_CLOEXEC;

int replace_file(const char* from, const char* to) { return std::rename(from, to); }

int replacing_failure(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return errno == ENOENT ? 0 : errno;
    if (S_ISDIR(status.st_mode)) return EISDIR;
    if (S_ISLNK(status.st_mode)) return 0;  // the rename replaces the link itself
    if ((status.st_mode & 0222) == 0) return EACCES;
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
}
#endif

}  // namespace

WholeFile::WholeFile(std::string path) : path_(std::move(path)) {
    // A name of this process's own in the same directory, so that the
    // rename stays within one file system. It is made when the first text
    // is written, so that a run that writes nothing leaves nothing behind.
    temporary_ = path_ + ".tmp." + std::to_string(::getpid());
}

WholeFile::~WholeFile() {
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(temporary_.c_str());
    }
}

bool WholeFile::check(std::string& error) const {
    int failure = replacing_failure(path_);
    if (failure == 0) {
        // The temporary file is made where commit makes it, and taken away
        // again, so that a run cut off by a signal leaves none behind.
        int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | OPEN_PRIVATE, 0666);
        if (fd < 0) {
            failure = errno;
        } else {
            ::close(fd);
            ::unlink(temporary_.c_str());
        }
    }
    if (failure == 0) return true;
    error = failure_message(failure);
    return false;
}

void WholeFile::append(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= BUFFER_SIZE) flush();
}

void WholeFile::flush() {
    if (failure_ != 0) return;
    if (fd_ < 0) {
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | OPEN_PRIVATE, 0666);
        if (fd_ < 0) {
            failure_ = errno;
            return;
        }
    }
    const char* data = buffer_.data();
    std::size_t left = buffer_.size();
    while (left > 0) {
        ssize_t n = ::write(fd_, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failure_ = n < 0 ? errno : ENOSPC;
            break;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    buffer_.clear();
}

bool WholeFile::commit(std::string& error) {
    flush();
    if (fd_ >= 0) {
        if (::close(fd_) != 0 && failure_ == 0) failure_ = errno;
        fd_ = -1;
        if (failure_ == 0 && replace_file(temporary_.c_str(), path_.c_str()) != 0) failure_ = errno != 0 ? errno : EACCES;
        if (failure_ != 0) ::unlink(temporary_.c_str());
    }
    if (failure_ == 0) return true;
    error = failure_message(failure_);
    return false;
}

std::string WholeFile::failure_message(int failure) const {
    return "error: can't write '" + path_ + "': " + std::strerror(failure);
}

bool write_whole_file(const std::string& path, const std::string& content, std::string& error) {
    WholeFile file(path);
    file.append(content);
    return file.commit(error);
}

}  // namespace tarvo_cli
