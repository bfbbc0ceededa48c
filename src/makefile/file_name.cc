#include "makefile/file_name.h"

#include <cstring>

#include "makefile/database.h"
#include "runtime/memory.h"

namespace tarvo {

const char* find_extension(const char* name) {
    const char* end = name + std::strlen(name);
    for (const char* at = end; at > name;) {
        --at;
        if (*at == '\\' || *at == '/' || *at == ':') break;
        if (*at == '.') return at;
    }
    return end;
}

char* replace_extension(const char* name, const char* suffix) {
    std::size_t stem = static_cast<std::size_t>(find_extension(name) - name);
    std::size_t suffix_length = std::strlen(suffix);
    auto* result = static_cast<char*>(alloc_or_die(stem + suffix_length + 2));
    std::memcpy(result, name, stem);
    result[stem] = '.';
    std::memcpy(result + stem + 1, suffix, suffix_length + 1);
    return result;
}

char* strip_extension(const char* name) {
    return dup_string(name, static_cast<std::size_t>(find_extension(name) - name));
}

char* source_macro_value(const Target* target) {
    // The name with from_suffix in place of its extension: for a name with
    // two dots (x.tar.obj) that is the source inference looked for
    // (x.tar.c), where replacing the extension of $* would drop a second
    // one (x.c).
    return replace_extension(target->name(), target->from_suffix);
}

}  // namespace tarvo
