#include "makefile/text.h"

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
    while (*a && fold_case(*a) == fold_case(*b)) {
        ++a;
        ++b;
    }
    return fold_case(*a) == fold_case(*b);
}

}  // namespace tarvo
