// Files through the W functions. A handle opened here is never inherited by
// a started program (no handle is, unless asked for at its creation). A look-up
// opens the file for its attributes alone, which any user may read, and
// takes its identity (volume and file index) with the rest in one call.
#include "platform/files.h"

#include <cerrno>
#include <string>

#include "platform/file_times-windows.h"
#include "platform/system_text-windows.h"

namespace tarvo {

namespace {

// Other handles may read, write, rename or delete a file while it is open here. Without
// FILE_SHARE_DELETE, removing a file that this layer still holds open would be refused.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The one way from a name to a handle in this layer: system_name makes the wide path from
// directory and name, and CreateFileW opens it. The system's reason is taken directly after the
// failed open, before another call can replace it. The caller owns the handle and closes it.
HANDLE open_named(SystemHandle directory, const char* name, DWORD access, DWORD creation, DWORD flags) {
    std::wstring wide;
    if (!system_name(directory, name, &wide)) return INVALID_HANDLE_VALUE;
    HANDLE file = ::CreateFileW(wide.c_str(), access, SHARE_ALL, nullptr, creation, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail_from_system();
    return file;
}

FileFacts facts_of(HANDLE file, bool link_itself) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(file, &info)) {
        fail_from_system();
        return FileFacts{};
    }
    // A link to a directory carries the directory attribute too, so the reparse point is tested
    // first and rules out both kinds below. As with lstat on a symbolic link, the facts then say
    // exists, but neither regular nor directory.
    bool link = link_itself && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    FileFacts facts;
    facts.exists = true;
    facts.directory = !link && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts.regular = !link && !facts.directory;
    facts.fifo = false;
    facts.read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    facts.modified = wall_time_of(info.ftLastWriteTime);
    facts.device = info.dwVolumeSerialNumber;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 2 give 0x100000002.
    facts.inode = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    facts.size = static_cast<int64_t>((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
    return facts;
}

// The one source of fifo being true on this platform. device, inode and size stay 0, so they do
// not tell one pipe from another.
FileFacts pipe_facts() {
    FileFacts facts{};
    facts.exists = true;
    facts.fifo = true;
    return facts;
}

// ReadFile and WriteFile count in 32 bits. A size of 0x100000000 cast directly would become 0, and
// a read of 0 bytes looks like the end of the file; here it becomes 0x40000000, and the count
// returned tells the caller how much was done.
DWORD chunk(std::size_t size) { return size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size); }

// A null access or write pointer leaves that time of the file as it is.
bool set_times(SystemHandle directory, const char* name, const FILETIME* access, const FILETIME* write,
               DWORD flags) {
    HANDLE file = open_named(directory, name, FILE_WRITE_ATTRIBUTES, OPEN_EXISTING, flags);
    if (file == INVALID_HANDLE_VALUE) return false;
    // The reason for a failure is recorded before CloseHandle, which may change the system's last
    // error.
    bool set = ::SetFileTime(file, nullptr, access, write) || fail_from_system();
    ::CloseHandle(file);
    return set;
}

// A pipe has something to tell once it holds bytes or its writer is gone.
int wait_for_pipe(HANDLE pipe, int milliseconds) {
    ULONGLONG end = ::GetTickCount64() + static_cast<ULONGLONG>(milliseconds < 0 ? 0 : milliseconds);
    for (;;) {
        DWORD available = 0;
        // A failed peek counts as readable as well: the read that follows reports the end or the
        // error. Since the pipe is looked at before the clock, a wait of 0 milliseconds still
        // finds bytes that are already there.
        if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available > 0) return 1;
        if (milliseconds >= 0 && ::GetTickCount64() >= end) return 0;
        ::Sleep(1);
    }
}

}  // namespace

int last_error() { return errno; }

FileFacts look_up_file(SystemHandle directory, const char* name, SymbolicLinks links) {
    bool itself = links == SymbolicLinks::not_followed;
    // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS. The reparse point flag
    // stops it at the link instead of going on to the target.
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (itself ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    HANDLE file = open_named(directory, name, FILE_READ_ATTRIBUTES, OPEN_EXISTING, flags);
    if (file == INVALID_HANDLE_VALUE) return FileFacts{};
    FileFacts facts = facts_of(file, itself);
    ::CloseHandle(file);
    return facts;
}

FileFacts look_up_open_file(SystemHandle fd) {
    if (::GetFileType(as_handle(fd)) == FILE_TYPE_PIPE) return pipe_facts();
    return facts_of(as_handle(fd), false);
}

// There are no FIFOs in the file system here: every open is at once.
SystemHandle open_for_reading(SystemHandle directory, const char* name, Blocking) {
    return as_system_handle(open_named(directory, name, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
}

SystemHandle open_for_writing(SystemHandle directory, const char* name, WriteMode mode) {
    // Append-only access puts every write at the end, as O_APPEND does.
    DWORD access = mode == WriteMode::append ? FILE_APPEND_DATA | SYNCHRONIZE : GENERIC_WRITE;
    // OPEN_ALWAYS keeps what the file holds, CREATE_ALWAYS empties it; both create it where it is
    // missing.
    DWORD creation = mode == WriteMode::append ? OPEN_ALWAYS : CREATE_ALWAYS;
    return as_system_handle(open_named(directory, name, access, creation, FILE_ATTRIBUTE_NORMAL));
}

SystemHandle duplicate_standard_input() {
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    HANDLE own = INVALID_HANDLE_VALUE;
    // A process without a standard input gets null here, which is no failure of the call and sets
    // no system error, so errno is set by hand.
    if (input == nullptr || input == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return NO_HANDLE;
    }
    HANDLE process = ::GetCurrentProcess();
    if (!::DuplicateHandle(process, input, process, &own, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        fail_from_system();
        return NO_HANDLE;
    }
    return as_system_handle(own);
}

std::ptrdiff_t read_file(SystemHandle fd, void* buffer, std::size_t size) { return read_file_once(fd, buffer, size); }

std::ptrdiff_t read_file_once(SystemHandle fd, void* buffer, std::size_t size) {
    DWORD got = 0;
    if (::ReadFile(as_handle(fd), buffer, chunk(size), &got, nullptr)) return got;
    DWORD code = ::GetLastError();
    // ReadFile reports a pipe without writers as an error; callers expect 0, as a POSIX read
    // gives.
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;  // every writer gone
    set_error_from_system(code);
    return -1;
}

std::ptrdiff_t write_file(SystemHandle fd, const void* buffer, std::size_t size) {
    DWORD written = 0;
    if (::WriteFile(as_handle(fd), buffer, chunk(size), &written, nullptr)) return written;
    fail_from_system();
    return -1;
}

int wait_until_readable(SystemHandle fd, int milliseconds) {
    HANDLE handle = as_handle(fd);
    switch (::GetFileType(handle)) {
    case FILE_TYPE_PIPE: return wait_for_pipe(handle, milliseconds);
    case FILE_TYPE_CHAR: {
        // A negative time waits without limit. Any result but a timeout, a failed wait included,
        // returns 1 and leaves it to the read to tell what happened.
        DWORD waited = ::WaitForSingleObject(handle, milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds));
        return waited == WAIT_TIMEOUT ? 0 : 1;
    }
    default: return 1;  // a disk file: a read never waits
    }
}

// A directory's handle takes its name with it: the next handle of the same
// value is another file's.
void close_file(SystemHandle fd) {
    // This comes before CloseHandle: once the handle is closed, another thread may be given the
    // same value, and forgetting it then could drop the name of that thread's directory.
    forget_directory(fd);
    ::CloseHandle(as_handle(fd));
}

bool remove_file(SystemHandle directory, const char* name) {
    std::wstring wide;
    if (!system_name(directory, name, &wide)) return false;
    return ::DeleteFileW(wide.c_str()) || fail_from_system();
}

bool set_file_times(SystemHandle directory, const char* name, WallTime time) {
    FILETIME at;
    // A time that FILETIME cannot hold fails with EINVAL before the file is opened, so the file
    // stays untouched.
    if (!file_time_of(time, &at)) return false;
    return set_times(directory, name, &at, &at, FILE_FLAG_BACKUP_SEMANTICS);
}

bool set_file_times_to_now(SystemHandle directory, const char* name) {
    FILETIME now;
    ::GetSystemTimePreciseAsFileTime(&now);
    return set_times(directory, name, &now, &now, FILE_FLAG_BACKUP_SEMANTICS);
}

bool restore_modification_time(SystemHandle directory, const char* name, WallTime time) {
    FILETIME at;
    if (!file_time_of(time, &at)) return false;
    // The null access time keeps the last access as it was, and the reparse point flag makes a
    // link itself the target.
    return set_times(directory, name, nullptr, &at, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
}

}  // namespace tarvo
