// The hash of a command line the build log keeps. It takes a line in
// pieces (its text and the values put into it) and gives the same hash as
// for the whole line at once, since signing hashes an up-to-date target's
// lines from their pieces without expanding them. Four words are taken a
// step, each into a lane of its own, so that a long line (a value of
// thousands of options) costs a few cycles per 32 bytes rather than a
// multiply a byte; a run whose every target is up to date hashes every line.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvo {

class LineHash {
public:
    void add(const char* bytes, std::size_t size);
    // The hash of every byte added so far; more may be added after.
    uint64_t value() const;

private:
    static constexpr std::size_t LANES = 4;
    static constexpr std::size_t BLOCK = LANES * sizeof(uint64_t);
    void absorb(const char* block);

    uint64_t lanes_[LANES] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                              0x082EFA98EC4E6C89ull};
    uint64_t length_ = 0;
    std::size_t pending_size_ = 0;
    char pending_[BLOCK] = {};
};

}  // namespace tarvo
