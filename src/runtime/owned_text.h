// A block of the run's heap (usually a string) released when its scope
// ends, on every way out, a run's end included.
#pragma once

#include "runtime/memory.h"

namespace tarvo {

struct OwnedText {
    explicit OwnedText(char* t = nullptr) : text(t) {}
    ~OwnedText() { free_block(text); }
    OwnedText(const OwnedText&) = delete;
    OwnedText& operator=(const OwnedText&) = delete;
    void reset(char* t) {
        free_block(text);
        text = t;
    }
    // Hands the block to the caller, who frees it.
    char* release() {
        char* t = text;
        text = nullptr;
        return t;
    }
    char* text;
};

}  // namespace tarvo
