#include "exec/redirect.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/instance.h"
#include "runtime/run_ground.h"

namespace tarvo {

bool open_redirection(const char* name, bool append) {
    if (*name == '\0') return false;
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    int fd;
    do fd = ::openat(run_directory_fd(), name, flags, 0666);
    while (fd < 0 && errno == EINTR);
    run().exec.redirection.reset(fd);
    return fd >= 0;
}

void close_redirection() { run().exec.redirection.reset(); }

void redirect_output(const char* text) {
    Instance* r = current_instance();
    if (!r || !text) return;
    int fd = r->exec.redirection.get();
    if (fd < 0) return;
    std::size_t left = std::strlen(text);
    while (left > 0) {
        ssize_t n = ::write(fd, text, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace tarvo
