// A hash table of pointers to records that carry their own keys (a target
// and its name, say), on the run's heap. Open addressing with linear probing
// in one array of slots, so an insertion costs no allocation of its own and a
// lookup followed by an insertion hashes and probes once. Each slot keeps its
// record's hash and key length beside the pointer, so a probe passes over
// other records without reading them, and the table is never more than half
// full, so probes stay short.
//
// The table never removes an entry. It owns only its slots: free them with
// clear(); whatever is left is swept with the run's heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/pages.h"
#include "runtime/heap_block.h"
#include "runtime/memory.h"

namespace tarvo {

template <class T>
class RecordTable {
public:
    RecordTable() = default;
    RecordTable(const RecordTable&) = delete;
    RecordTable& operator=(const RecordTable&) = delete;

    struct Slot {
        uint32_t hash;    // the low bits of the record's hash
        uint32_t length;  // of its key, where keys have one (else 0)
        T* record;        // nullptr: the slot is free
    };

    // How many records the table holds before it first grows.
    static constexpr std::size_t FIRST_GROWTH = 32;

    // The record with that hash (and key length) for which matches(record)
    // is true, or nullptr.
    template <class Match>
    T* find(std::size_t hash, std::size_t length, Match matches) const {
        return slots_ ? probe(hash, length, matches).record : nullptr;
    }
    template <class Match>
    T* find(std::size_t hash, Match matches) const {
        return find(hash, 0, matches);
    }

    // The slot of the record with that hash (and key length) for which
    // matches(record) is true, or else the free slot where such a record
    // belongs, for fill(). Valid until the next fill().
    template <class Match>
    Slot& place(std::size_t hash, std::size_t length, Match matches) {
        if (!slots_) grow();
        return probe(hash, length, matches);
    }
    template <class Match>
    Slot& place(std::size_t hash, Match matches) {
        return place(hash, 0, matches);
    }

    // Stores record in the free slot that place() gave for its hash.
    void fill(Slot& slot, std::size_t hash, std::size_t length, T* record) {
        Slot filled{static_cast<uint32_t>(hash), static_cast<uint32_t>(length), record};
        // Growing first keeps the slot valid if it fails, and the table at
        // most half full.
        if (2 * (count_ + 1) > mask_ + 1) {
            grow();
            probe(hash, length, [](const T*) { return false; }) = filled;
        } else {
            slot = filled;
        }
        ++count_;
    }
    void fill(Slot& slot, std::size_t hash, T* record) { fill(slot, hash, 0, record); }

    std::size_t size() const { return count_; }

    // Room for that many more records without growing on the way: one
    // placing of the records held, where growing step by step would place
    // them once for every doubling. Ends the run, the table as it was, when
    // no memory is left.
    void reserve(std::size_t more) {
        if (!slots_) grow();
        std::size_t capacity = mask_ + 1;
        while (2 * (count_ + more) > capacity) capacity *= 2;
        if (capacity == mask_ + 1) return;
        auto* fresh = static_cast<Slot*>(alloc_or_die(capacity * sizeof(Slot)));
        // Fresh blocks are zero-filled: committed ahead only, so that a probe
        // never maps the zero page before a store faults it again.
        populate_pages_within(fresh, capacity * sizeof(Slot));
        Slot* old = slots_;
        std::size_t old_capacity = mask_ + 1;
        slots_ = fresh;
        mask_ = capacity - 1;
        for (std::size_t i = 0; i < old_capacity; ++i)
            if (old[i].record) place_moved(old[i]);
        free_block(old);
    }

    // Asks the processor to bring in the first slot a lookup of hash reads,
    // so that a lookup named in advance finds it in the cache.
    void prefetch(std::size_t hash) const {
        if (slots_) __builtin_prefetch(&slots_[static_cast<uint32_t>(hash) & mask_]);
    }
    void clear() {
        free_block(slots_);
        slots_ = nullptr;
        mask_ = 0;
        count_ = 0;
    }

private:
    static constexpr std::size_t FIRST_CAPACITY = 64;
    static_assert(2 * FIRST_GROWTH == FIRST_CAPACITY);

    // Some slot is always free, so the probe ends. Slots keep only the low
    // 32 bits of hash and length; matches has the last word.
    template <class Match>
    Slot& probe(std::size_t hash, std::size_t length, Match matches) const {
        auto short_hash = static_cast<uint32_t>(hash);
        auto short_length = static_cast<uint32_t>(length);
        for (std::size_t i = short_hash & mask_;; i = (i + 1) & mask_) {
            Slot& slot = slots_[i];
            if (!slot.record) return slot;
            if (slot.hash == short_hash && slot.length == short_length && matches(slot.record)) return slot;
        }
    }

    void grow() {
        if (!slots_) {
            slots_ = static_cast<Slot*>(alloc_or_die(FIRST_CAPACITY * sizeof(Slot)));
            // Stored to before a probe reads it: a page probed first would
            // map the zero page and then fault again to copy it.
            std::memset(static_cast<void*>(slots_), 0, FIRST_CAPACITY * sizeof(Slot));
            mask_ = FIRST_CAPACITY - 1;
            return;
        }
        // The slots double where they are (a large block is moved by the
        // system, not copied), so that the pages of the old slots serve
        // again and only the new half is faulted in; then every record moves
        // to its place under the new mask. Records before the first free
        // slot may have wrapped round from the end: they are set aside and
        // placed last. From that free slot on, a record's new place is
        // probed only over records already placed, so none is ever cut off
        // from its home by one that moves later.
        std::size_t old_capacity = mask_ + 1;
        std::size_t first_free = 0;
        while (slots_[first_free].record) ++first_free;
        // Both blocks are taken before anything moves: a failure leaves the
        // table as it was.
        HeapBlock<Slot> wrapped(first_free);
        auto* grown = static_cast<Slot*>(realloc_or_die(slots_, 2 * old_capacity * sizeof(Slot)));
        populate_pages_within(grown + old_capacity, old_capacity * sizeof(Slot));
        std::memset(static_cast<void*>(grown + old_capacity), 0, old_capacity * sizeof(Slot));
        slots_ = grown;
        mask_ = 2 * old_capacity - 1;
        for (std::size_t i = 0; i < first_free; ++i) wrapped.get()[i] = std::exchange(slots_[i], Slot{});
        for (std::size_t i = first_free; i < old_capacity; ++i) {
            if (!slots_[i].record) continue;
            place_moved(std::exchange(slots_[i], Slot{}));
        }
        for (std::size_t i = 0; i < first_free; ++i) place_moved(wrapped.get()[i]);
    }

    // Puts a record that the table held back into the free slot its hash
    // probes to first.
    void place_moved(const Slot& moved) {
        std::size_t j = moved.hash & mask_;  // capacities stay below 2^32
        while (slots_[j].record) j = (j + 1) & mask_;
        slots_[j] = moved;
    }

    Slot* slots_ = nullptr;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
};

// Spreads every bit of a hash over the low bits that pick a slot: a running
// hash such as FNV carries changes only upwards, and records allocated side
// by side differ only in a few middle bits of their addresses.
inline std::size_t mix_hash(std::uint64_t bits) {
    bits ^= bits >> 33;
    bits *= 0xff51afd7ed558ccdull;
    bits ^= bits >> 33;
    return static_cast<std::size_t>(bits);
}

inline std::size_t hash_pointer(const void* p) { return mix_hash(reinterpret_cast<std::uintptr_t>(p)); }

// FNV-1a over text fed one byte at a time, finished with mix_hash.
class TextHash {
public:
    void add(char c) { bits_ = (bits_ ^ static_cast<unsigned char>(c)) * 1099511628211ull; }
    std::size_t value() const { return mix_hash(bits_); }

private:
    std::uint64_t bits_ = 1469598103934665603ull;
};

// The count (below 8) bytes at bytes as the low bytes of a word, the rest
// zero, read by at most three loads that never pass the last byte: a copy
// into a zeroed word would be read back before the copy's stores could be
// forwarded, which stalls every short name's hash.
inline std::uint64_t load_partial_word(const char* bytes, std::size_t count) {
    auto byte = [bytes](std::size_t at) { return std::uint64_t{static_cast<unsigned char>(bytes[at])}; };
    if (count >= 4) {
        std::uint32_t low, high;
        std::memcpy(&low, bytes, 4);
        std::memcpy(&high, bytes + count - 4, 4);
        return std::uint64_t{low} | (std::uint64_t{high} << (8 * (count - 4)));
    }
    if (count == 0) return 0;
    return byte(0) | (byte(count / 2) << (8 * (count / 2))) | (byte(count - 1) << (8 * (count - 1)));
}

// Whether the count bytes at a and b are the same. Short keys, the most,
// are compared in a word or two here rather than by a call.
inline bool same_bytes(const char* a, const char* b, std::size_t count) {
    if (count <= 8) return load_partial_word(a, count) == load_partial_word(b, count);
    if (count > 16) return std::memcmp(a, b, count) == 0;
    std::uint64_t a_low, a_high, b_low, b_high;
    std::memcpy(&a_low, a, 8);
    std::memcpy(&b_low, b, 8);
    std::memcpy(&a_high, a + count - 8, 8);
    std::memcpy(&b_high, b + count - 8, 8);
    return ((a_low ^ b_low) | (a_high ^ b_high)) == 0;
}

// Both halves of the wide product of two words, folded onto one: each bit
// of it depends on every bit of both words.
inline std::uint64_t folded_product(std::uint64_t a, std::uint64_t b) {
    unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// hash_text's state before the first word of a text of that length, and
// one word of the text taken into it.
inline std::uint64_t text_hash_start(std::size_t length) { return 0x9E3779B97F4A7C15ull ^ length; }
inline std::uint64_t text_hash_step(std::uint64_t bits, std::uint64_t word) {
    bits = (bits ^ word) * 0xff51afd7ed558ccdull;
    return bits ^ (bits >> 29);
}

// hash_text of a text of 1 to 8 bytes, given as the word of its bytes in
// memory order padded with zeros: a caller that holds that word already
// need not read the bytes again. The word is the whole text, so one wide
// multiply mixes it: the high half of the product depends on every bit of
// the word, and folded onto the low half it reaches the bits that pick a
// slot. Expansion looks a name up this way for almost every reference; the
// two rounds that a longer text needs were in the way of each lookup.
inline std::size_t hash_short_text(std::uint64_t word, std::size_t length) {
    return folded_product(word ^ text_hash_start(length), 0x9E3779B97F4A7C15ull);
}

// A hash of text taken eight bytes at a time (the last word padded with
// zeros, the length mixed in first), finished with mix_hash; a text of at
// most 8 bytes is one word for hash_short_text.
inline std::size_t hash_text(std::string_view text) {
    const char* bytes = text.data();
    std::size_t length = text.size();
    if (length <= 8) return hash_short_text(load_partial_word(bytes, length), length);
    std::uint64_t bits = text_hash_start(length);
    std::size_t at = 0;
    for (; at + 8 <= length; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + at, 8);
        bits = text_hash_step(bits, word);
    }
    if (at < length) bits = text_hash_step(bits, load_partial_word(bytes + at, length - at));
    return mix_hash(bits);
}

}  // namespace tarvo
