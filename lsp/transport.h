// JSON-RPC's framing over a pair of descriptors: each message is a
// "Content-Length: N" header block, a blank line and N bytes of JSON.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tarvo_lsp {

// Bodies larger than this are refused: a header that claims more is broken.
constexpr std::size_t MAX_MESSAGE_BYTES = std::size_t{1} << 30;

class MessageReader {
public:
    explicit MessageReader(int fd) : fd_(fd) {}

    enum class Status { MESSAGE, BAD_HEADER, END };
    // The next message's body into body. BAD_HEADER: a header block without
    // a usable length, skipped; the next call reads on after it.
    Status next(std::string& body);

private:
    bool fill();
    std::optional<std::string> header_line();

    int fd_;
    std::string buffer_;
    std::size_t position_ = 0;
    bool ended_ = false;
};

// Writes one message, whole, to fd; false when the descriptor is gone.
bool write_message(int fd, const std::string& body);

}  // namespace tarvo_lsp
