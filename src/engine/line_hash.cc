#include "engine/line_hash.h"

#include <cstring>

namespace tarvo {

namespace {

constexpr uint64_t PRIME = 0x9E3779B97F4A7C15ull;

// For a fixed lane, a step maps each word to a different state, and for a
// fixed word each state to a different one: a change confined to one word
// of the line always changes its lane's end state.
uint64_t step(uint64_t lane, uint64_t word) {
    uint64_t x = (lane ^ word) * PRIME;
    return (x << 29) | (x >> 35);
}

uint64_t finish(uint64_t x) {
    x ^= x >> 32;
    x *= 0xD6E8FEB86659FD93ull;
    x ^= x >> 32;
    return x;
}

}  // namespace

void LineHash::absorb(const char* block) {
    for (std::size_t i = 0; i < LANES; ++i) {
        uint64_t word;
        std::memcpy(&word, block + i * sizeof word, sizeof word);
        lanes_[i] = step(lanes_[i], word);
    }
}

void LineHash::add(const char* bytes, std::size_t size) {
    length_ += size;
    if (pending_size_ > 0) {
        std::size_t taken = size < BLOCK - pending_size_ ? size : BLOCK - pending_size_;
        std::memcpy(pending_ + pending_size_, bytes, taken);
        pending_size_ += taken;
        bytes += taken;
        size -= taken;
        if (pending_size_ < BLOCK) return;
        absorb(pending_);
        pending_size_ = 0;
    }
    // The lanes in locals: the bytes read may alias the members, which would
    // then go through memory at every step.
    static_assert(LANES == 4);
    uint64_t a = lanes_[0], b = lanes_[1], c = lanes_[2], d = lanes_[3];
    for (; size >= BLOCK; bytes += BLOCK, size -= BLOCK) {
        uint64_t words[LANES];
        std::memcpy(words, bytes, BLOCK);
        a = step(a, words[0]);
        b = step(b, words[1]);
        c = step(c, words[2]);
        d = step(d, words[3]);
    }
    lanes_[0] = a;
    lanes_[1] = b;
    lanes_[2] = c;
    lanes_[3] = d;
    std::memcpy(pending_, bytes, size);
    pending_size_ = size;
}

uint64_t LineHash::value() const {
    LineHash last = *this;
    if (last.pending_size_ > 0) {
        // The length told apart a line from one with zeros after it.
        std::memset(last.pending_ + last.pending_size_, 0, BLOCK - last.pending_size_);
        last.absorb(last.pending_);
    }
    uint64_t hash = length_;
    for (uint64_t lane : last.lanes_) hash = step(hash, lane);
    return finish(hash);
}

}  // namespace tarvo
