/*
 * Lists a directory by copying each entry name out of a reused read buffer into blocks the listing
 * owns. Every read starts by freeing the previous names, and a failure partway drops those
 * gathered so far. Two free functions split a path after its last slash and join its directory
 * part to another name.
 */
#include "runtime/directory.h"

#include <cstring>

#include "platform/directory_entries.h"
#include "platform/unique_fd.h"
#include "runtime/heap_block.h"
#include "runtime/run_ground.h"

namespace tarvo {

namespace {

constexpr std::size_t READ_BUFFER_SIZE = 32768;

// The tests stop at the first mismatch, so a short name is not read past its NUL; "..." and ".a"
// are kept.
bool is_dot_or_dot_dot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

DirectoryListing::~DirectoryListing() { clear(); }

void DirectoryListing::clear() {
    for (char* name : names_) free_block(name);
    names_.clear();
}

bool DirectoryListing::read(const char* path) {
    clear();
    // The entries are read into a buffer of the run's heap, and the
    // descriptor is closed on every way out.
    UniqueFd fd(open_directory(run_directory_fd(), *path ? path : "."));
    if (!fd) return false;
    HeapBlock<char> buffer(READ_BUFFER_SIZE);
    for (;;) {
        std::ptrdiff_t got = read_directory_entries(fd.get(), buffer.get(), READ_BUFFER_SIZE);
        if (got < 0) {
            clear();
            return false;
        }
        if (got == 0) return true;
        for (std::ptrdiff_t at = 0; at < got;) {
            const char* entry = take_directory_entry(buffer.get(), at);
            if (!is_dot_or_dot_dot(entry)) {
                // Copied because the next read overwrites the buffer.
                char* name = dup_string(entry);
                names_.push_back(name);
            }
        }
    }
}

std::size_t directory_part_length(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? static_cast<std::size_t>(slash - path) + 1 : 0;
}

char* path_in_directory(const char* path, std::size_t directory_length, const char* name) {
    std::size_t name_length = std::strlen(name);
    auto* joined = static_cast<char*>(alloc_or_die(directory_length + name_length + 1));
    std::memcpy(joined, path, directory_length);
    // The extra byte is name's NUL: "src/a.c" with length 4 and "b.c" fills 4 + 3 + 1 = 8 bytes,
    // "src/b.c".
    std::memcpy(joined + directory_length, name, name_length + 1);
    return joined;
}

}  // namespace tarvo
