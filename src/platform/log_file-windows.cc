// The build log through the W functions. Every open shares reading, writing
// and deletion, so that a log open in one run can be replaced by another's
// compaction, as on POSIX. The lock is a byte-range lock of the whole lock
// file, which belongs to the open (the handle), so two opens exclude each
// other whether they are in one process or two.
#include "platform/log_file.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/system_text-windows.h"

namespace tarvo {

namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

int open_named(SystemHandle directory, const char* name, DWORD access, DWORD creation, SystemHandle* fd) {
    std::wstring wide;
    *fd = NO_HANDLE;
    if (!system_name(directory, name, &wide)) return errno;
    HANDLE file = ::CreateFileW(wide.c_str(), access, SHARE_ALL, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        fail_from_system();
        return errno;
    }
    *fd = as_system_handle(file);
    return 0;
}

int system_error() {
    fail_from_system();
    return errno;
}

OVERLAPPED at_offset(uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

void describe(const FileFacts& found, LogFileFacts* facts) {
    facts->device = found.device;
    facts->inode = found.inode;
    facts->size = static_cast<uint64_t>(found.size);
    facts->regular = found.regular;
    facts->directory = found.directory;
}

int write_all(HANDLE file, const char* bytes, std::size_t count) {
    while (count > 0) {
        DWORD part = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
        DWORD written = 0;
        if (!::WriteFile(file, bytes, part, &written, nullptr)) return system_error();
        if (written == 0) return ENOSPC;
        bytes += written;
        count -= written;
    }
    return 0;
}

int cut_at(HANDLE file, uint64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return ::SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end) ? 0 : system_error();
}

// Where POSIX's semantics are missing: the open file under to is renamed
// aside first (every open here shares deletion, which allows it), from takes
// its name, and the old file goes once its last handle is closed. A reader
// that looks in between finds no log for a moment; writers hold the lock.
int rename_around_open(const std::wstring& from, const std::wstring& to) {
    std::wstring aside = to + L".old-" + std::to_wstring(::GetCurrentProcessId());
    if (!::MoveFileExW(to.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING)) return system_error();
    if (!::MoveFileExW(from.c_str(), to.c_str(), 0)) {
        int error = system_error();
        ::MoveFileExW(aside.c_str(), to.c_str(), 0);
        return error;
    }
    ::DeleteFileW(aside.c_str());
    return 0;
}

// Renames the file from over to with POSIX's semantics: the name is replaced
// even while other runs hold the old file open (they go on reading it), as
// a compaction needs. A system without them (before Windows 10 1607, wine,
// or a file system that lacks them) gets the same by a rename aside.
int rename_over(const std::wstring& from, const std::wstring& to) {
    // FileRenameInfoEx, which mingw-w64's header names only for a version
    // number of another form than _WIN32_WINNT's.
    constexpr auto RENAME_INFO_EX = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
    HANDLE file = ::CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, SHARE_ALL, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return system_error();
    std::size_t size = offsetof(FILE_RENAME_INFO, FileName) + (to.size() + 1) * sizeof(wchar_t);
    std::vector<unsigned char> buffer(size);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    rename->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, to.c_str(), (to.size() + 1) * sizeof(wchar_t));
    bool renamed = ::SetFileInformationByHandle(file, RENAME_INFO_EX, rename, static_cast<DWORD>(size));
    DWORD code = renamed ? 0 : ::GetLastError();
    ::CloseHandle(file);
    if (renamed) return 0;
    if (code != ERROR_INVALID_PARAMETER && code != ERROR_NOT_SUPPORTED && code != ERROR_INVALID_FUNCTION) {
        set_error_from_system(code);
        return errno;
    }
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
    code = ::GetLastError();
    if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) return rename_around_open(from, to);
    set_error_from_system(code);
    return errno;
}

}  // namespace

int log_file_facts(SystemHandle directory, const char* name, LogFileFacts* facts) {
    FileFacts found = look_up_file(directory, name, SymbolicLinks::followed);
    if (!found.exists) return last_error();
    describe(found, facts);
    return 0;
}

int LogFile::open_for_reading(SystemHandle directory, const char* name) {
    close();
    return open_named(directory, name, GENERIC_READ, OPEN_EXISTING, &fd_);
}

int LogFile::open_for_appending(SystemHandle directory, const char* name) {
    close();
    return open_named(directory, name, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, &fd_);
}

void LogFile::close() {
    if (fd_ != NO_HANDLE) ::CloseHandle(as_handle(fd_));
    fd_ = NO_HANDLE;
}

int LogFile::facts(LogFileFacts* facts) const {
    FileFacts found = look_up_open_file(fd_);
    if (!found.exists) return last_error();
    describe(found, facts);
    return 0;
}

int LogFile::read(uint64_t offset, char* buffer, std::size_t count, std::size_t* got) const {
    *got = 0;
    while (*got < count) {
        OVERLAPPED at = at_offset(offset + *got);
        std::size_t left = count - *got;
        DWORD part = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD n = 0;
        if (!::ReadFile(as_handle(fd_), buffer + *got, part, &n, &at)) {
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            return system_error();
        }
        if (n == 0) break;
        *got += n;
    }
    return 0;
}

int LogFile::append(const char* bytes, std::size_t count, uint64_t end) {
    // An offset of all ones writes at the file's end, as O_APPEND does.
    OVERLAPPED at_end = at_offset(~uint64_t{0});
    DWORD part = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
    DWORD written = 0;
    int error = 0;
    if (!::WriteFile(as_handle(fd_), bytes, part, &written, &at_end)) error = system_error();
    else if (written == count) return 0;
    else error = ENOSPC;
    // No part of a record stays behind.
    int cut = cut_at(as_handle(fd_), end);
    return cut ? cut : error;
}

int LogFile::cut(uint64_t size) { return cut_at(as_handle(fd_), size); }

int rename_log_file(SystemHandle directory, const char* from, const char* to) {
    std::wstring old_name, new_name;
    if (!system_name(directory, from, &old_name) || !system_name(directory, to, &new_name)) return errno;
    return rename_over(old_name, new_name);
}

int replace_log_file(SystemHandle directory, const char* name, const char* temporary, const char* bytes, std::size_t count) {
    SystemHandle fd;
    int error = open_named(directory, temporary, GENERIC_WRITE, CREATE_ALWAYS, &fd);
    if (error) return error;
    error = write_all(as_handle(fd), bytes, count);
    // Flushed before the rename: without it a crash could leave the new name
    // on a file whose blocks were never written.
    if (!error && !::FlushFileBuffers(as_handle(fd))) error = system_error();
    ::CloseHandle(as_handle(fd));
    if (!error) error = rename_log_file(directory, temporary, name);
    if (error) remove_file(directory, temporary);
    return error;
}

int LogLock::open(SystemHandle directory, const char* name) {
    close();
    return open_named(directory, name, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, &fd_);
}

void LogLock::close() {
    if (fd_ != NO_HANDLE) ::CloseHandle(as_handle(fd_));
    fd_ = NO_HANDLE;
}

int LogLock::lock() {
    OVERLAPPED whole{};
    return ::LockFileEx(as_handle(fd_), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) ? 0 : system_error();
}

void LogLock::unlock() {
    OVERLAPPED whole{};
    ::UnlockFileEx(as_handle(fd_), 0, MAXDWORD, MAXDWORD, &whole);
}

}  // namespace tarvo
