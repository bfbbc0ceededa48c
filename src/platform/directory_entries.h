// Reading a directory's entries in the order the file system lists them,
// into a buffer the caller provides, so that the memory is the caller's own
// (a run's heap, say).
#pragma once

#include <cstddef>

#include "platform/system_handle.h"

namespace tarvo {

// Opens the directory name, looked up from the directory descriptor
// directory, for reading its entries; -1 when it cannot.
SystemHandle open_directory(SystemHandle directory, const char* name);

// Reads the next entries of the directory open as fd into buffer (size
// bytes, aligned as the heap aligns): gives how many bytes they take, 0 once
// every entry was read, -1 on failure.
std::ptrdiff_t read_directory_entries(SystemHandle fd, char* buffer, std::size_t size);

// The name of the entry at offset at in what read_directory_entries put into
// buffer, "." and ".." included; moves at past the entry.
const char* take_directory_entry(const char* buffer, std::ptrdiff_t& at);

}  // namespace tarvo
