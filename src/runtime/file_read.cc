#include "runtime/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/instance.h"
#include "runtime/unique_fd.h"

namespace tarvo {

ReadResult read_small_file(const char* name, std::size_t limit, char** text, std::size_t* size) {
    // O_NONBLOCK so that opening a FIFO cannot block; the type is checked next.
    UniqueFd fd(::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return ReadResult::missing;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return ReadResult::read_error;
    if (!S_ISREG(st.st_mode)) return ReadResult::not_regular;
    if (static_cast<unsigned long long>(st.st_size) >= limit) return ReadResult::too_large;
    std::size_t expected = static_cast<std::size_t>(st.st_size);
    auto* buffer = static_cast<char*>(run().heap.allocate(expected + 1));
    if (!buffer) return ReadResult::no_memory;
    std::size_t got = 0;
    while (got < expected) {
        ssize_t n = ::read(fd.get(), buffer + got, expected - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got != expected) {
        run().heap.release(buffer);
        return ReadResult::read_error;
    }
    *text = buffer;
    *size = got;
    return ReadResult::ok;
}

}  // namespace tarvo
