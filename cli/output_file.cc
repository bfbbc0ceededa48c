#include "output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarvo_cli {

bool write_whole_file(const std::string& path, const std::string& content, std::string& error) {
    // A name of this process's own in the same directory, so that the rename
    // stays within one file system.
    std::string temporary = path + ".tmp." + std::to_string(::getpid());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    const char* data = content.data();
    std::size_t left = content.size();
    int failure = 0;
    while (left > 0 && failure == 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) failure = n < 0 ? errno : ENOSPC;
        else {
            data += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) failure = errno;
    if (failure != 0) {
        ::unlink(temporary.c_str());
        error = "cannot write '" + path + "': " + std::strerror(failure);
        return false;
    }
    return true;
}

}  // namespace tarvo_cli
