#include "platform/error_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarvo {

// The C library's words, which are English whatever the user's language
// (the system's own messages would follow it), for the errno values the
// Windows bodies give; the C library keeps the text per thread. ENOSYS is
// what this system alone gives, for what it cannot do yet.
ErrorText describe_error(int error) {
    ErrorText described{};
    if (error == ENOSYS) {
        std::snprintf(described.text, sizeof described.text, "not supported on Windows yet");
        return described;
    }
    const char* words = std::strerror(error);
    if (words && std::strcmp(words, "Unknown error") != 0)
        std::snprintf(described.text, sizeof described.text, "%s", words);
    else
        std::snprintf(described.text, sizeof described.text, "error %d", error);
    for (char* c = described.text; *c; ++c)
        if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
    return described;
}

}  // namespace tarvo
