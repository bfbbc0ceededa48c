#include "makefile/pattern.h"

#include <cstring>

#include "makefile/text.h"
#include "platform/files.h"
#include "runtime/directory.h"
#include "runtime/memory.h"
#include "runtime/owned_text.h"
#include "runtime/run_ground.h"

namespace tarvo {

namespace {

// Iterative matching with one backtrack point: the last "*" seen. Linear in
// practice and never recursive, whatever the pattern.
bool match_glob(const char* pattern, const char* name) {
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || *pattern == *name) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

bool is_deletable_file(const char* path) {
    FileFacts facts = look_up_file(run_directory_fd(), path, SymbolicLinks::not_followed);
    // A read-only file stays, for root as well.
    return facts.regular && !facts.read_only;
}

}  // namespace

bool match_pattern(const char* pattern, const char* name) {
    if (std::strcmp(pattern, "*.*") == 0) return true;
    return match_glob(pattern, name);
}

bool has_wildcards(const char* text) { return std::strpbrk(text, "*?") != nullptr; }

void delete_files(const char* text) {
    const char* at = skip_white(text);
    while (*at) {
        const char* end = at;
        while (*end && !is_white(*end)) ++end;
        OwnedText word(dup_string(at, static_cast<std::size_t>(end - at)));
        delete_matching(word.text);
        at = skip_white(end);
    }
}

void delete_matching(const char* pattern) {
    std::size_t dir_length = directory_part_length(pattern);
    const char* name_pattern = pattern + dir_length;
    if (*name_pattern == '\0') return;
    OwnedText directory(dup_string(pattern, dir_length));
    // The whole listing is read before anything is deleted, so deleting never
    // changes which entries the directory goes on to list.
    DirectoryListing listing;
    if (!listing.read(directory.text)) return;
    for (const char* name : listing.names()) {
        if (name[0] == '.' || !match_pattern(name_pattern, name)) continue;
        OwnedText path(path_in_directory(pattern, dir_length, name));
        if (is_deletable_file(path.text)) remove_file(run_directory_fd(), path.text);
    }
}

}  // namespace tarvo
