/*
 * Keeps one redirection file per run and writes a tool's text there; without an open file,
 * redirect_output drops the text.
 */
#include "exec/redirect.h"

#include <cerrno>
#include <cstring>

#include "host/instance.h"
#include "platform/files.h"
#include "runtime/run_ground.h"

namespace tarvo {

bool open_redirection(const char* name, bool append) {
    if (*name == '\0') return false;
    WriteMode mode = append ? WriteMode::append : WriteMode::truncate;
    SystemHandle fd;
    do fd = open_for_writing(run_directory_fd(), name, mode);
    while (fd == NO_HANDLE && last_error() == EINTR);
    // Also replaces an earlier file when this open failed, so no text goes on to the old one.
    run().exec.redirection.reset(fd);
    return fd != NO_HANDLE;
}

void close_redirection() { run().exec.redirection.reset(); }

void redirect_output(const char* text) {
    Instance* r = current_instance();
    if (!r || !text) return;
    SystemHandle fd = r->exec.redirection.get();
    if (fd == NO_HANDLE) return;
    std::size_t left = std::strlen(text);
    // A write may take only part of the text.
    while (left > 0) {
        std::ptrdiff_t n = write_file(fd, text, left);
        if (n <= 0) return;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace tarvo
