/*
 * Formats into the small buffer, then again into a larger one if the text was cut.
 */
#include "runtime/formatted_text.h"

#include <cstdio>

namespace tarvo {

FormattedText::FormattedText(const char* format, va_list args) {
    va_list again;
    // The first vsnprintf uses args up, so the second needs a copy.
    va_copy(again, args);
    length_ = std::vsnprintf(small_, sizeof small_, format, args);
    if (length_ >= static_cast<int>(sizeof small_)) {
        try {
            large_.resize(static_cast<std::size_t>(length_) + 1);
        } catch (...) {
            va_end(again);
            throw;
        }
        std::vsnprintf(large_.data(), large_.size(), format, again);
    }
    va_end(again);
    if (length_ < 0) small_[0] = '\0';
}

}  // namespace tarvo
