#include "platform/error_text.h"

#include <cstdio>
#include <cstring>

namespace tarvo {

ErrorText describe_error(int error) {
    ErrorText described{};
    // strerror would give the words of the host's locale, which a host's
    // log parser or a user reading an English guide would not expect.
    const char* words = ::strerrordesc_np(error);
    if (words) std::snprintf(described.text, sizeof described.text, "%s", words);
    else std::snprintf(described.text, sizeof described.text, "error %d", error);
    for (char* c = described.text; *c; ++c)
        if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
    return described;
}

}  // namespace tarvo
