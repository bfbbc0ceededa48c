// A block of the run's heap released when it goes out of scope, so that a
// run ending in the middle of its use leaves nothing behind.
#pragma once

#include <utility>

#include "runtime/memory.h"

namespace tarvo {

template <class T>
class HeapBlock {
public:
    explicit HeapBlock(std::size_t count) : block_(static_cast<T*>(alloc_or_die(count * sizeof(T)))) {}
    ~HeapBlock() { free_block(block_); }
    HeapBlock(const HeapBlock&) = delete;
    HeapBlock& operator=(const HeapBlock&) = delete;
    HeapBlock(HeapBlock&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    T* get() const { return block_; }

private:
    T* block_;
};

}  // namespace tarvo
