#include "console_output.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <string>

#include "terminals.h"

namespace tarvo_cli {

namespace {
int standard_output_failure = 0;  // the first errno met on standard output
}

void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
#if defined(_WIN32)
        long n = ::_write(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
#else
        ssize_t n = ::write(fd, data, size);
#endif
        if (n < 0 && errno == EINTR) continue;
#if !defined(_WIN32)
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A descriptor another program made non-blocking: full for now.
            pollfd ready{fd, POLLOUT, 0};
            ::poll(&ready, 1, -1);
            continue;
        }
#endif
        if (n <= 0) {
            if (fd == 1 && standard_output_failure == 0) standard_output_failure = n < 0 ? errno : ENOSPC;
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

int checked_status(int status) {
    if (standard_output_failure == 0) return status;
    std::string line =
        std::string("tarvo: error: write error on standard output: ") + std::strerror(standard_output_failure) + "\n";
    write_error(line.data(), line.size());
    return status != 0 ? status : 1;
}

// What one piece becomes, gathered so that a line and its end go out in one
// write; a piece longer than the room goes out in several.
class LineEndFilter::PieceWriter {
public:
    explicit PieceWriter(int fd) : fd_(fd) {}
    // Sends what is still gathered, so a piece has been handed to the descriptor by the time put
    // returns.
    ~PieceWriter() { write_all(fd_, room_, used_); }
    PieceWriter(const PieceWriter&) = delete;
    PieceWriter& operator=(const PieceWriter&) = delete;
    void add(const char* data, std::size_t size) {
        // Gathered bytes go out first to keep the order: with 1000 held, adding 100 writes the
        // 1000 and stores the 100 at the start.
        if (used_ + size > sizeof room_) {
            write_all(fd_, room_, used_);
            used_ = 0;
            if (size > sizeof room_) {
                write_all(fd_, data, size);
                return;
            }
        }
        std::memcpy(room_ + used_, data, size);
        used_ += size;
    }

private:
    int fd_;
    std::size_t used_ = 0;
    char room_[1024];
};

void LineEndFilter::put(const char* text) {
    std::size_t length = std::strlen(text);
    PieceWriter out(fd_);
    if (!strip_) {
        end_lines(out, text, length);
        return;
    }
    // What is kept of the piece, a part at a time: a piece is never copied
    // whole, so a long one needs no memory.
    char kept[1024];
    for (std::size_t at = 0; at < length; at += sizeof kept) {
        std::size_t part = std::min(sizeof kept, length - at);
        end_lines(out, kept, escapes_.strip(text + at, part, kept));
    }
}

// Text that holds nothing, a piece or what is left of one once its escape
// sequences are out, leaves a CR held: an LF may still follow.
void LineEndFilter::end_lines(PieceWriter& out, const char* text, std::size_t length) {
    if (length == 0) return;
    std::size_t start = 0;
    if (held_cr_) {
        held_cr_ = false;
        if (text[0] != '\n') out.add("\r", 1);
    }
    for (std::size_t i = 0; i < length; ++i) {
        const void* cr = std::memchr(text + i, '\r', length - i);
        if (!cr) break;
        i = static_cast<std::size_t>(static_cast<const char*>(cr) - text);
        out.add(text + start, i - start);
        start = i + 1;
        if (i + 1 == length) held_cr_ = true;
        else if (text[i + 1] != '\n') out.add("\r", 1);
    }
    out.add(text + start, length - start);
}

void LineEndFilter::finish() {
    if (held_cr_) write_all(fd_, "\r", 1);
    held_cr_ = false;
}

namespace {
LineEndFilter standard_output(1);
LineEndFilter standard_error(2);
}

void print_piece(const char* text) { standard_output.put(text); }

void print_piece_to_stderr(const char* text) { standard_error.put(text); }

void choose_escapes() {
    const char* force = std::getenv("CLICOLOR_FORCE");
    standard_output.strip_escapes(!keeps_escapes(1, force));
    standard_error.strip_escapes(!keeps_escapes(2, force));
}

void finish_output() {
    standard_output.finish();
    standard_error.finish();
}

void write_error(const char* data, std::size_t size) { write_all(2, data, size); }

}  // namespace tarvo_cli
