// A makefile read as a text stream: carriage returns are dropped and a
// Ctrl-Z (byte 26) ends the text. The file is read in large blocks, so a
// character costs no system call. A FIFO, a pipe or a terminal is waited
// for between blocks with the host polled, so a writer that never comes
// leaves the run cancellable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/unique_fd.h"

namespace tarvo {

// Which file a stream reads: the same file however it was named.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

class InputStream {
public:
    static constexpr int END = -1;
    static constexpr std::size_t BLOCK_SIZE = 64 * 1024;
    static constexpr std::size_t SMALL_BLOCK = 4096 - 64;  // a page, less the heap's header

    // Opens name for reading, without waiting for a FIFO's writer; "-" reads
    // the standard input through a duplicate, so the host's descriptor 0 is
    // never closed (nor its flags changed). A file that
    // cannot be opened, a directory or a read error later is the fatal
    // error "can't read makefile '%s'". name must outlive the stream.
    explicit InputStream(const char* name);
    // Reads bytes[0, size) as the makefile called name, without opening a
    // file (tests and fuzzing); the bytes and name must outlive the stream.
    // Its identity is where the bytes are.
    InputStream(const char* name, const char* bytes, std::size_t size);
    ~InputStream();
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    // The next character (0 to 255), or END for ever once the text is over.
    int next() {
        for (;;) {
            if (position_ == filled_ && !refill()) return END;
            unsigned char c = static_cast<unsigned char>(buffer_[position_++]);
            if (c == '\r') continue;
            if (c == CTRL_Z) {
                ended_ = true;
                position_ = filled_;
                return END;
            }
            return c;
        }
    }

    // Consumes the characters from the current one on, as far as the block
    // read holds them, while keep(c) is true, and returns them; it stops at
    // a carriage return or a Ctrl-Z too, for next() to deal with. The text
    // is valid until the next call.
    template <class Keep>
    std::string_view take_while(Keep keep) {
        std::size_t start = position_;
        while (position_ < filled_) {
            char c = buffer_[position_];
            if (c == '\r' || c == static_cast<char>(CTRL_Z) || !keep(c)) break;
            ++position_;
        }
        return std::string_view(buffer_ + start, position_ - start);
    }

    // take_while for the bytes a makefile line stores as they are: all but
    // "#", a line feed and NUL. Eight bytes are looked at a time.
    std::string_view take_line_text() {
        std::size_t start = position_;
#if defined(__SSE2__)
        // Sixteen at a time where the processor compares that many at once.
        while (filled_ - position_ >= 16) {
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer_ + position_));
            auto is = [bytes](char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
            __m128i found = _mm_or_si128(_mm_or_si128(is('#'), is('\n')),
                                         _mm_or_si128(_mm_or_si128(is('\0'), is('\r')), is(CTRL_Z)));
            if (int mask = _mm_movemask_epi8(found)) {
                position_ += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
                return std::string_view(buffer_ + start, position_ - start);
            }
            position_ += 16;
        }
#endif
        while (filled_ - position_ >= 8) {
            std::uint64_t word;
            std::memcpy(&word, buffer_ + position_, 8);
            std::uint64_t found = byte_is(word, '#') | byte_is(word, '\n') | byte_is(word, '\0') |
                                  byte_is(word, '\r') | byte_is(word, CTRL_Z);
            if (found) {
                // The lowest flag is exact: only bytes above a match can be
                // flagged falsely.
                position_ += static_cast<std::size_t>(__builtin_ctzll(found)) / 8;
                return std::string_view(buffer_ + start, position_ - start);
            }
            position_ += 8;
        }
        take_while([](char c) { return c != '#' && c != '\n' && c != '\0'; });
        return std::string_view(buffer_ + start, position_ - start);
    }

    // What the block read holds from the current character on, as it is in
    // the file (carriage returns and all): a look ahead that consumes nothing.
    std::string_view buffered() const { return std::string_view(buffer_ + position_, filled_ - position_); }
    const char* name() const { return name_; }
    FileIdentity identity() const { return identity_; }

private:
    static constexpr unsigned char CTRL_Z = 26;
    // The high bit of each byte of word that equals c set, and maybe of
    // bytes above such a byte; nothing set when no byte equals c.
    static std::uint64_t byte_is(std::uint64_t word, unsigned char c) {
        constexpr std::uint64_t ONES = 0x0101010101010101ull;
        std::uint64_t x = word ^ (c * ONES);
        return (x - ONES) & ~x & (0x80 * ONES);
    }
    bool refill();

    const char* name_;
    UniqueFd fd_;
    char* block_ = nullptr;  // owned; what refill reads into
    std::size_t block_size_ = BLOCK_SIZE;
    const char* buffer_ = nullptr;
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
    bool ended_ = false;
    bool waits_ = false;  // not a regular file: a read may have to wait
    FileIdentity identity_;
};

}  // namespace tarvo
