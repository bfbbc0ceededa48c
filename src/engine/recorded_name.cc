#include "engine/recorded_name.h"

#include <cstring>

#include "runtime/memory.h"

namespace tarvo {

namespace {

bool is_dot_dot(const char* part, std::size_t length) { return length == 2 && part[0] == '.' && part[1] == '.'; }

// Folds name[0, length) in place, as the header says, up to the run's
// directory. Nothing is written ahead of what has been read: each part
// kept is moved down over the parts and slashes dropped before it.
std::size_t fold_parts(char* name, std::size_t length) {
    bool absolute = length > 0 && name[0] == '/';
    std::size_t root = absolute ? 1 : 0;  // what no ".." takes away
    std::size_t written = root;
    for (std::size_t read = 0; read < length;) {
        while (read < length && name[read] == '/') ++read;
        std::size_t start = read;
        while (read < length && name[read] != '/') ++read;
        std::size_t part = read - start;
        if (part == 0 || (part == 1 && name[start] == '.')) continue;
        if (is_dot_dot(name + start, part)) {
            std::size_t last = written;
            while (last > root && name[last - 1] != '/') --last;
            if (written > root && !is_dot_dot(name + last, written - last)) {
                written = last > root ? last - 1 : root;
                continue;
            }
            if (absolute) continue;
        }
        if (written > root) name[written++] = '/';
        std::memmove(name + written, name + start, part);
        written += part;
    }
    if (written == 0 && length > 0) name[written++] = '.';
    name[written] = '\0';
    return written;
}

// The length of the directory's name without its trailing slashes.
std::size_t directory_length(const char* directory) {
    std::size_t length = std::strlen(directory);
    while (length > 0 && directory[length - 1] == '/') --length;
    return length;
}

}  // namespace

std::size_t canonicalise_name(char* name, std::size_t length, const char* run_directory) {
    length = fold_parts(name, length);
    if (name[0] != '/' || !run_directory || run_directory[0] != '/') return length;
    std::size_t directory = directory_length(run_directory);
    if (length < directory || std::memcmp(name, run_directory, directory) != 0) return length;
    if (length == directory || (directory == 0 && length == 1)) {
        std::memcpy(name, ".", 2);
        return 1;
    }
    if (name[directory] != '/') return length;
    std::size_t below = length - directory - 1;
    std::memmove(name, name + directory + 1, below + 1);
    return below;
}

char* canonical_name(const char* name, const char* run_directory) {
    std::size_t length = std::strlen(name);
    char* copy = dup_string(name, length);
    canonicalise_name(copy, length, run_directory);
    return copy;
}

}  // namespace tarvo
