/*
 * Lists a directory as raw kernel records, fetched in batches and walked by byte offset.
 */
#include "platform/directory_entries.h"

#include <dirent.h>
#include <fcntl.h>

namespace tarvo {

int open_directory(int directory, const char* name) {
    // O_DIRECTORY makes anything but a directory fail with ENOTDIR.
    return ::openat(directory, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// getdents64 rather than readdir: the buffer is the caller's.
std::ptrdiff_t read_directory_entries(int fd, char* buffer, std::size_t size) {
    return ::getdents64(fd, buffer, size);
}

const char* take_directory_entry(const char* buffer, std::ptrdiff_t& at) {
    const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
    // Records vary in length; d_reclen includes the padding before the next.
    at += entry->d_reclen;
    return entry->d_name;
}

}  // namespace tarvo
