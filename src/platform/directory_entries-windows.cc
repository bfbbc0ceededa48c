// A directory's entries as the system lists them for a handle of it
// (GetFileInformationByHandleEx, the getdents of Windows), each put into the
// caller's buffer as a record of its own: its length (4 bytes), then its name
// in the ANSI code page with a NUL, padded to 8 bytes. The system's records
// are asked for into a buffer on the stack of half the caller's size, at
// most, which the converted records never outgrow: a UTF-16 unit takes at
// most 3 bytes in the code page, and a system record carries 104 bytes beside
// its name. An entry whose name has no form in the code page is left out: no
// makefile text could name it.
#include "platform/directory_entries.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/system_text-windows.h"

namespace tarvo {

namespace {

constexpr std::size_t SYSTEM_BUFFER = 8192;
// Room for one system record of the longest name (255 units).
constexpr std::size_t ONE_RECORD = sizeof(FILE_ID_BOTH_DIR_INFO) + 255 * sizeof(wchar_t);

std::size_t padded(std::size_t n) { return (n + 7) & ~std::size_t{7}; }

// Appends the entry's record at out; false when it does not fit.
bool put_entry(const FILE_ID_BOTH_DIR_INFO& entry, char* buffer, std::size_t size, std::size_t* used) {
    std::string name;
    if (!from_wide(entry.FileName, entry.FileNameLength / sizeof(wchar_t), &name)) return true;
    std::size_t record = padded(sizeof(uint32_t) + name.size() + 1);
    if (*used + record > size) return false;
    auto length = static_cast<uint32_t>(record);
    std::memcpy(buffer + *used, &length, sizeof length);
    std::memcpy(buffer + *used + sizeof length, name.c_str(), name.size() + 1);
    *used += record;
    return true;
}

}  // namespace

SystemHandle open_directory(SystemHandle directory, const char* name) {
    std::wstring wide;
    if (!system_name(directory, name, &wide)) return NO_HANDLE;
    HANDLE listed = ::CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (listed == INVALID_HANDLE_VALUE) {
        fail_from_system();
        return NO_HANDLE;
    }
    FILE_BASIC_INFO basic;
    if (!::GetFileInformationByHandleEx(listed, FileBasicInfo, &basic, sizeof basic) ||
        (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ::CloseHandle(listed);
        errno = ENOTDIR;
        return NO_HANDLE;
    }
    remember_directory(as_system_handle(listed), directory, name);
    return as_system_handle(listed);
}

std::ptrdiff_t read_directory_entries(SystemHandle fd, char* buffer, std::size_t size) {
    std::size_t asked = size / 2 < SYSTEM_BUFFER ? size / 2 : SYSTEM_BUFFER;
    if (asked < ONE_RECORD) asked = ONE_RECORD;
    alignas(8) unsigned char system[SYSTEM_BUFFER > ONE_RECORD ? SYSTEM_BUFFER : ONE_RECORD];
    std::size_t used = 0;
    // A read whose entries were all left out reads on.
    while (used == 0) {
        if (!::GetFileInformationByHandleEx(as_handle(fd), FileIdBothDirectoryInfo, system, static_cast<DWORD>(asked))) {
            if (::GetLastError() == ERROR_NO_MORE_FILES) return 0;
            fail_from_system();
            return -1;
        }
        for (std::size_t at = 0;;) {
            const auto& entry = *reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(system + at);
            if (!put_entry(entry, buffer, size, &used)) {
                errno = EINVAL;  // a buffer too small for the caller's entries
                return -1;
            }
            if (entry.NextEntryOffset == 0) break;
            at += entry.NextEntryOffset;
        }
    }
    return static_cast<std::ptrdiff_t>(used);
}

const char* take_directory_entry(const char* buffer, std::ptrdiff_t& at) {
    uint32_t length;
    std::memcpy(&length, buffer + at, sizeof length);
    const char* name = buffer + at + sizeof length;
    at += length;
    return name;
}

}  // namespace tarvo
