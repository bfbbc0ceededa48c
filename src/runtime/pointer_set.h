// A set of pointers on the run's heap, such as a long dependency list's
// index of the targets it holds. Open addressing with linear probing over the
// pointers themselves: a slot is one word, half what a RecordTable slot
// takes, and a probe compares it without reading what it points to. Never
// more than half full, so probes stay short; never removes an entry. It
// owns only its slots: free them with clear(); whatever is left is swept
// with the run's heap.
#pragma once

#include <cstddef>
#include <cstring>

#include "runtime/memory.h"
#include "runtime/record_table.h"

namespace tarvo {

class PointerSet {
public:
    PointerSet() = default;
    PointerSet(const PointerSet&) = delete;
    PointerSet& operator=(const PointerSet&) = delete;

    bool contains(const void* p) const { return slots_ && *probe(p) == p; }

    // Adds p (not null); false when it was there already. A failed growth
    // ends the run with the set as it was.
    bool insert(const void* p) {
        if (slots_) {
            const void** slot = probe(p);
            if (*slot == p) return false;
            if (2 * (count_ + 1) <= mask_ + 1) {
                *slot = p;
                ++count_;
                return true;
            }
        }
        grow();
        *probe(p) = p;
        ++count_;
        return true;
    }

    std::size_t size() const { return count_; }

    void clear() {
        free_block(slots_);
        slots_ = nullptr;
        mask_ = 0;
        count_ = 0;
    }

private:
    static constexpr std::size_t FIRST_CAPACITY = 64;

    // p's slot, or the free slot where it belongs; some slot is always free.
    const void** probe(const void* p) const {
        for (std::size_t i = hash_pointer(p) & mask_;; i = (i + 1) & mask_)
            if (!slots_[i] || slots_[i] == p) return &slots_[i];
    }

    void grow() {
        std::size_t capacity = slots_ ? 2 * (mask_ + 1) : FIRST_CAPACITY;
        auto* grown = static_cast<const void**>(alloc_or_die(capacity * sizeof(void*)));
        // Stored to before a probe reads it: each page is committed once.
        populate_pages_within(grown, capacity * sizeof(void*));
        std::memset(static_cast<void*>(grown), 0, capacity * sizeof(void*));
        const void** old = slots_;
        std::size_t old_capacity = slots_ ? mask_ + 1 : 0;
        slots_ = grown;
        mask_ = capacity - 1;
        for (std::size_t i = 0; i < old_capacity; ++i)
            if (old[i]) *probe(old[i]) = old[i];
        free_block(old);
    }

    const void** slots_ = nullptr;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
};

}  // namespace tarvo
