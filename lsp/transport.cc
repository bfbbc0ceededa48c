/*
 * Turns a byte stream from a descriptor into message bodies, and frames bodies for writing.
 * Reading goes through one buffer: fill() appends at its end, while header_line() and next()
 * consume from position_, so bytes read beyond one message stay for the next call. End of input
 * and a read error both set ended_, after which only bytes already buffered can still be
 * delivered.
 */
#include "transport.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace tarvo_lsp {

namespace {

constexpr std::size_t READ_SIZE = 64 * 1024;
constexpr std::size_t MAX_HEADER_LINE = 8 * 1024;

bool starts_with_folded(const std::string& line, const char* prefix) {
    std::size_t length = std::strlen(prefix);
    return line.size() >= length && strncasecmp(line.c_str(), prefix, length) == 0;
}

}  // namespace

bool MessageReader::fill() {
    if (ended_) return false;
    if (position_ > 0 && position_ == buffer_.size()) {
        buffer_.clear();
        position_ = 0;
    }
    char block[READ_SIZE];
    for (;;) {
        ssize_t got = ::read(fd_, block, sizeof block);
        if (got > 0) {
            buffer_.append(block, static_cast<std::size_t>(got));
            return true;
        }
        if (got < 0 && errno == EINTR) continue;
        ended_ = true;
        return false;
    }
}

// A header line without its CR LF (a bare LF ends one too); nullopt at the end.
std::optional<std::string> MessageReader::header_line() {
    for (;;) {
        std::size_t end = buffer_.find('\n', position_);
        if (end != std::string::npos) {
            std::string line = buffer_.substr(position_, end - position_);
            position_ = end + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        // Reached only when the buffered rest holds no line feed. The "?" is not empty, so next()
        // doesn't take it for the blank line that ends a header block.
        if (buffer_.size() - position_ > MAX_HEADER_LINE) {
            // No header is this long: drop it and read on.
            position_ = buffer_.size();
            return std::string("?");
        }
        if (!fill()) return std::nullopt;
    }
}

MessageReader::Status MessageReader::next(std::string& body) {
    long long length = -1;
    bool any = false;
    for (;;) {
        std::optional<std::string> line = header_line();
        if (!line) return Status::END;
        if (line->empty()) {
            if (!any) continue;  // blank lines between messages
            break;
        }
        any = true;
        if (starts_with_folded(*line, "Content-Length:")) {
            const char* digits = line->c_str() + std::strlen("Content-Length:");
            char* end = nullptr;
            errno = 0;
            long long value = std::strtoll(digits, &end, 10);
            while (end && (*end == ' ' || *end == '\t')) ++end;
            // Trailing blanks are allowed, so "12 " gives 12, but "12x", a negative or an
            // overflowing number gives -2. A repeated header replaces the earlier value, even a
            // good one.
            length = (errno == 0 && end && *end == '\0' && value >= 0) ? value : -2;
        }
    }
    if (length < 0 || static_cast<unsigned long long>(length) > MAX_MESSAGE_BYTES) return Status::BAD_HEADER;
    auto wanted = static_cast<std::size_t>(length);
    while (buffer_.size() - position_ < wanted)
        if (!fill()) return Status::END;
    body.assign(buffer_, position_, wanted);
    position_ += wanted;
    // Dropping a consumed prefix moves the bytes behind it, so a partly read buffer is trimmed
    // only once more than 1 MiB (16 * 64 KiB) is consumed.
    if (position_ == buffer_.size()) {
        buffer_.clear();
        position_ = 0;
    } else if (position_ > READ_SIZE * 16) {
        buffer_.erase(0, position_);
        position_ = 0;
    }
    return Status::MESSAGE;
}

bool write_message(int fd, const std::string& body) {
    std::string message = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    const char* p = message.data();
    std::size_t left = message.size();
    // One write may take only part of the message, so p and left advance until nothing remains.
    while (left > 0) {
        ssize_t put = ::write(fd, p, left);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        left -= static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace tarvo_lsp
