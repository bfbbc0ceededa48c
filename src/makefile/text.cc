/*
 * Scans and compares makefile text without changing it: each scanner returns where it stopped, so
 * a caller walks a line by passing that pointer on.
 */
#include "makefile/text.h"

#include <cstring>

#include "runtime/record_table.h"

namespace tarvo {

const char* skip_white(const char* text) {
    while (is_white(*text)) ++text;
    return text;
}

char* skip_white(char* text) { return const_cast<char*>(skip_white(static_cast<const char*>(text))); }

const char* scan_file_name(const char* text) {
    const char* p = text;
    while (*p) {
        if (*p == ':') {
            // A NUL is not white space, so "a:" at the end of the text is taken with its colon, as
            // is the first colon of "a::b"; read_targets cuts it off again.
            bool drive_colon = p == text + 1 && !is_white(p[1]);
            if (!drive_colon) break;
        } else if (!is_file_name_char(*p)) {
            break;
        }
        ++p;
    }
    return p;
}

char* scan_file_name(char* text) { return const_cast<char*>(scan_file_name(static_cast<const char*>(text))); }

bool equal_folded(const char* a, const char* b) {
    // If b ends first, its NUL differs from *a and stops the loop.
    while (*a && fold_case(*a) == fold_case(*b)) {
        ++a;
        ++b;
    }
    return fold_case(*a) == fold_case(*b);
}

bool equal_folded(const char* a, const char* b, std::size_t length) {
    std::size_t at = 0;
    for (; at + 8 <= length; at += 8) {
        std::uint64_t a_word, b_word;
        std::memcpy(&a_word, a + at, 8);
        std::memcpy(&b_word, b + at, 8);
        if (fold_word(a_word) != fold_word(b_word)) return false;
    }
    // From here 1 to 7 bytes remain: length 17 leaves one.
    if (at == length) return true;
    return fold_word(load_partial_word(a + at, length - at)) == fold_word(load_partial_word(b + at, length - at));
}

}  // namespace tarvo
