// Reading a directory's entry names, on the run's heap.
#pragma once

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

    // Reads the directory path ("" is the current one); false when it cannot
    // be opened or read, leaving the listing empty.
    bool read(const char* path);

    const std::vector<char*, RunAllocator<char*>>& names() const { return names_; }

private:
    void clear();

    std::vector<char*, RunAllocator<char*>> names_;
};

}  // namespace tarvo
