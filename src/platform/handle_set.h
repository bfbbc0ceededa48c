// Small handles that are never reused while they are in use: each search
// goes on from the last handle given out, so a handle just released comes
// back only after every other free one has had its turn.
#pragma once

#include <cstdint>
#include <set>

namespace tarvo {

class HandleSet {
public:
    // Handles run from first to 0xFFFF.
    explicit HandleSet(uint16_t first) : first_(first), next_(first) {}

    // A free handle, now in use; 0 when every handle is taken. May throw
    // std::bad_alloc. The caller holds the lock that guards the set.
    uint16_t allocate() {
        std::size_t range = 0x10000u - first_;
        if (in_use_.size() >= range) return 0;
        while (in_use_.count(next_)) advance();
        uint16_t handle = next_;
        in_use_.insert(handle);
        advance();
        return handle;
    }
    void release(uint16_t handle) { in_use_.erase(handle); }
    bool contains(uint16_t handle) const { return in_use_.count(handle) != 0; }

private:
    void advance() { next_ = next_ == 0xFFFF ? first_ : static_cast<uint16_t>(next_ + 1); }

    uint16_t first_;
    uint16_t next_;
    std::set<uint16_t> in_use_;
};

}  // namespace tarvo
