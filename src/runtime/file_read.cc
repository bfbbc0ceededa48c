/*
 * Opens a name once and decides from the open descriptor how to read it. A regular file's size is
 * known, so it gets one exact block; a FIFO's is not, so its buffer doubles while text arrives.
 * Both paths take blocks straight from the current run's heap, release them on failure, and set
 * the caller's outputs only on success.
 */
#include "runtime/file_read.h"

#include <cerrno>

#include "platform/files.h"
#include "platform/unique_fd.h"
#include "runtime/heap.h"
#include "runtime/run_ground.h"
#include "runtime/wait_readable.h"

namespace tarvo {

namespace {

constexpr std::size_t FIRST_STREAM_CAPACITY = 4096;

ReadResult read_regular(SystemHandle fd, std::size_t expected, char** text, std::size_t* size) {
    RunHeap& heap = *current_run_heap;
    // The caller has checked that expected is below limit, so adding the NUL's byte cannot
    // overflow.
    auto* buffer = static_cast<char*>(heap.allocate(expected + 1));
    if (!buffer) return ReadResult::no_memory;
    std::size_t got = 0;
    // A read may return less than asked, so this goes on until expected bytes are in. A file that
    // shrank meanwhile ends the loop early and counts as a read error; bytes added past expected
    // are not read.
    while (got < expected) {
        std::ptrdiff_t n = read_file(fd, buffer + got, expected - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got != expected) {
        heap.release(buffer);
        return ReadResult::read_error;
    }
    buffer[got] = '\0';
    *text = buffer;
    *size = got;
    return ReadResult::ok;
}

// A FIFO: read to the end its writers make, waiting for them with the host
// polled, in a buffer that grows as the text comes.
ReadResult read_stream(SystemHandle fd, std::size_t limit, char** text, std::size_t* size) {
    RunHeap& heap = *current_run_heap;
    std::size_t capacity = FIRST_STREAM_CAPACITY;
    auto* buffer = static_cast<char*>(heap.allocate(capacity));
    if (!buffer) return ReadResult::no_memory;
    std::size_t got = 0;
    for (;;) {
        if (got + 1 == capacity) {
            if (capacity >= limit) {
                heap.release(buffer);
                return ReadResult::too_large;
            }
            auto* grown = static_cast<char*>(heap.reallocate(buffer, capacity * 2));
            if (!grown) {
                // A failed reallocate leaves the old block allocated, so it must be released here.
                heap.release(buffer);
                return ReadResult::no_memory;
            }
            buffer = grown;
            capacity *= 2;
        }
        // The wait comes before each read because a FIFO without a writer reads as 0 bytes, which
        // below means the end of the text.
        wait_readable(fd);
        // One byte stays free for the NUL: the first read asks for at most 4095 of 4096.
        std::ptrdiff_t n = read_file_once(fd, buffer + got, capacity - 1 - got);
        if (n < 0 && (last_error() == EINTR || last_error() == EAGAIN)) continue;
        if (n < 0) {
            heap.release(buffer);
            return ReadResult::read_error;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got >= limit) {
        heap.release(buffer);
        return ReadResult::too_large;
    }
    buffer[got] = '\0';
    *text = buffer;
    *size = got;
    return ReadResult::ok;
}

}  // namespace

ReadResult read_small_file(const char* name, std::size_t limit, char** text, std::size_t* size) {
    // Nonblocking so that opening a FIFO cannot block: its writer is waited
    // for by the read, with the host polled.
    UniqueFd fd(open_for_reading(run_directory_fd(), name, Blocking::nonblocking));
    if (!fd) return ReadResult::missing;
    FileFacts facts = look_up_open_file(fd.get());
    if (!facts.exists) return ReadResult::read_error;
    if (facts.fifo) return read_stream(fd.get(), limit, text, size);
    if (!facts.regular) return ReadResult::not_regular;
    if (static_cast<unsigned long long>(facts.size) >= limit) return ReadResult::too_large;
    return read_regular(fd.get(), static_cast<std::size_t>(facts.size), text, size);
}

}  // namespace tarvo
