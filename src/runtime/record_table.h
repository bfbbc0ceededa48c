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
        std::size_t capacity = slots_ ? 2 * (mask_ + 1) : FIRST_CAPACITY;
        auto* grown = static_cast<Slot*>(alloc_or_die(capacity * sizeof(Slot)));
        // A large block comes zero-filled but untouched, and a probe that
        // read a page before the first store to it would map the zero page
        // and then fault again to copy it: storing first faults each page
        // once.
        std::memset(static_cast<void*>(grown), 0, capacity * sizeof(Slot));
        std::size_t new_mask = capacity - 1;
        for (std::size_t i = 0; slots_ && i <= mask_; ++i) {
            if (!slots_[i].record) continue;
            std::size_t j = slots_[i].hash & new_mask;  // capacities stay below 2^32
            while (grown[j].record) j = (j + 1) & new_mask;
            grown[j] = slots_[i];
        }
        free_block(slots_);
        slots_ = grown;
        mask_ = new_mask;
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

// hash_text's state before the first word of a text of that length, and
// one word of the text taken into it.
inline std::uint64_t text_hash_start(std::size_t length) { return 0x9E3779B97F4A7C15ull ^ length; }
inline std::uint64_t text_hash_step(std::uint64_t bits, std::uint64_t word) {
    bits = (bits ^ word) * 0xff51afd7ed558ccdull;
    return bits ^ (bits >> 29);
}

// A hash of text taken eight bytes at a time (the last word padded with
// zeros, the length mixed in first), finished with mix_hash.
inline std::size_t hash_text(std::string_view text) {
    const char* bytes = text.data();
    std::size_t length = text.size();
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

// hash_text of a text of 1 to 8 bytes, given as the word of its bytes in
// memory order padded with zeros: a caller that holds that word already
// need not read the bytes again.
inline std::size_t hash_short_text(std::uint64_t word, std::size_t length) {
    return mix_hash(text_hash_step(text_hash_start(length), word));
}

}  // namespace tarvo
