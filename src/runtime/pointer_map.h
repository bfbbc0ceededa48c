// A map from pointers to pointers on the run's heap, for what only a few
// records need at a time (the visit going on for a target of a parallel
// build, say) and so is not worth a field in every record. Open addressing
// with linear probing over key and value side by side, never more than half
// full; an entry taken out moves the ones after it back, so that no marker
// of a removed entry lengthens later probes. It owns only its slots: free
// them with clear(); whatever is left is swept with the run's heap.
#pragma once

#include <cstddef>
#include <cstring>

#include "runtime/memory.h"
#include "runtime/record_table.h"

namespace tarvo {

class PointerMap {
public:
    PointerMap() = default;
    PointerMap(const PointerMap&) = delete;
    PointerMap& operator=(const PointerMap&) = delete;

    // The value stored for key, or nullptr.
    void* find(const void* key) const {
        if (!slots_) return nullptr;
        const Slot& slot = slots_[probe(key)];
        return slot.key ? slot.value : nullptr;
    }

    // Stores value (not null) for key (not null), in place of what it had.
    // A failed growth ends the run with the map as it was.
    void set(const void* key, void* value) {
        if (!slots_ || 2 * (count_ + 1) > mask_ + 1) grow();
        Slot& slot = slots_[probe(key)];
        if (!slot.key) ++count_;
        slot = Slot{key, value};
    }

    // Takes key out; a key not there is ignored.
    void erase(const void* key) {
        if (!slots_) return;
        std::size_t hole = probe(key);
        if (!slots_[hole].key) return;
        // Each entry after the hole, up to the next free slot, moves into it
        // unless its own probe starts after the hole (cyclically).
        for (std::size_t i = (hole + 1) & mask_; slots_[i].key; i = (i + 1) & mask_) {
            std::size_t home = hash_pointer(slots_[i].key) & mask_;
            if (((i - home) & mask_) >= ((i - hole) & mask_)) {
                slots_[hole] = slots_[i];
                hole = i;
            }
        }
        slots_[hole] = Slot{};
        --count_;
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

    struct Slot {
        const void* key;  // nullptr: the slot is free
        void* value;
    };

    // key's slot, or the free slot where it belongs; some slot is always free.
    std::size_t probe(const void* key) const {
        std::size_t i = hash_pointer(key) & mask_;
        while (slots_[i].key && slots_[i].key != key) i = (i + 1) & mask_;
        return i;
    }

    void grow() {
        std::size_t capacity = slots_ ? 2 * (mask_ + 1) : FIRST_CAPACITY;
        auto* grown = static_cast<Slot*>(alloc_or_die(capacity * sizeof(Slot)));
        std::memset(static_cast<void*>(grown), 0, capacity * sizeof(Slot));
        Slot* old = slots_;
        std::size_t old_capacity = slots_ ? mask_ + 1 : 0;
        slots_ = grown;
        mask_ = capacity - 1;
        for (std::size_t i = 0; i < old_capacity; ++i)
            if (old[i].key) slots_[probe(old[i].key)] = old[i];
        free_block(old);
    }

    Slot* slots_ = nullptr;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
};

}  // namespace tarvo
