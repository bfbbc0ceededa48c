// A printf-style text formatted once, never cut: a text too long for the
// small buffer goes to a larger one on the run's heap.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <vector>

#include "runtime/memory.h"

namespace tarvo {

class FormattedText {
public:
    // Reads args without ending it; the caller's va_end stays with its
    // va_start. Ends the run when there is no memory for a long text.
    FormattedText(const char* format, va_list args);
    FormattedText(const FormattedText&) = delete;
    FormattedText& operator=(const FormattedText&) = delete;

    // False when the format could not be applied (the text is then empty).
    bool formatted() const { return length_ >= 0; }
    const char* text() const { return large_.empty() ? small_ : large_.data(); }
    std::size_t length() const { return length_ < 0 ? 0 : static_cast<std::size_t>(length_); }

private:
    char small_[512];
    std::vector<char, RunAllocator<char>> large_;
    int length_;
};

}  // namespace tarvo
