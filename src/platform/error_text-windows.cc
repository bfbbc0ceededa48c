#include "platform/error_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarvo {

namespace {

// The C library's words, which are English whatever the user's language
// (the system's own messages would follow it), for the errno values the
// Windows bodies give; and the one reason of this system alone. The C
// library keeps the text per thread.
const char* words_of(int error) {
    if (error == ENOSYS) return "not supported on Windows yet";
    const char* words = std::strerror(error);
    return words && std::strcmp(words, "Unknown error") != 0 ? words : nullptr;
}

}  // namespace

ErrorText describe_error(int error) {
    ErrorText described{};
    const char* words = words_of(error);
    if (words) std::snprintf(described.text, sizeof described.text, "%s", words);
    else std::snprintf(described.text, sizeof described.text, "error %d", error);
    for (char* c = described.text; *c; ++c)
        if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
    return described;
}

}  // namespace tarvo
