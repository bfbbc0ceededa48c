// Reading a directory's entry names, on the run's heap.
#pragma once

#include <cstddef>
#include <vector>

#include "runtime/memory.h"

namespace tarvo {

// The names of one directory, in the order the file system lists them,
// without "." and "..". The names live as long as the listing.
class DirectoryListing {
public:
    DirectoryListing() = default;
    ~DirectoryListing();
    DirectoryListing(const DirectoryListing&) = delete;
    DirectoryListing& operator=(const DirectoryListing&) = delete;

    // Reads the directory path, relative to the run's directory ("" is that
    // directory itself); false when it cannot be opened or read, leaving the
    // listing empty.
    bool read(const char* path);

    const std::vector<char*, RunAllocator<char*>>& names() const { return names_; }

private:
    void clear();

    std::vector<char*, RunAllocator<char*>> names_;
};

// The length of the directory part of path, its last "/" included (0 when
// it has none).
std::size_t directory_part_length(const char* path);

// The directory part of path (its first directory_length characters)
// followed by name, as a new string on the run's heap.
char* path_in_directory(const char* path, std::size_t directory_length, const char* name);

}  // namespace tarvo
