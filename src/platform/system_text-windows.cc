/*
 * Turns the engine's names into the UTF-16 names that the W functions take, and the system's
 * errors into errno values. system_name leads: it converts the bytes with to_wide, joins a
 * relative name to what directory_name gives for the handle, and passes a long result through
 * long_form. remember_directory fills a locked table that directory_name reads before it asks the
 * system, and forget_directory takes the entry out again.
 */
#include "platform/system_text-windows.h"

#include <cerrno>
#include <map>
#include <mutex>

#include "platform/files.h"

namespace tarvo {

namespace {

// Below MAX_PATH, with room for the 8.3 name that CreateDirectoryW adds.
constexpr std::size_t SHORT_NAME = 248;

std::mutex directories_lock;
// Made at the first call, so that it is ready even for code that runs during static
// initialization. Callers hold directories_lock for as long as they use the reference.
std::map<SystemHandle, std::wstring>& directories() {
    static std::map<SystemHandle, std::wstring> names;
    return names;
}

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Back from the \\?\ form, so that a name joined to it is resolved before
// it takes that form again.
void strip_long_form(std::wstring* wide) {
    // The UNC prefix is tested first because it begins with the shorter one too: \\?\UNC\srv\share
    // becomes \\srv\share, where erasing four units would leave UNC\srv\share.
    if (wide->compare(0, 8, L"\\\\?\\UNC\\") == 0) wide->replace(0, 8, L"\\\\");
    else if (wide->compare(0, 4, L"\\\\?\\") == 0) wide->erase(0, 4);
}

// Rooted names stand on their own: "C:\x", "\x", "\\server\share\x". A
// drive-relative "C:x" is left to the system too, as cmd.exe reads it.
bool stands_alone(const std::wstring& name) {
    if (!name.empty() && is_separator(name[0])) return true;
    return name.size() >= 2 && name[1] == L':';
}

// The name in the \\?\ form, which lifts MAX_PATH but takes the name as it
// is: the system resolves "." and ".." and turns slashes around first.
bool long_form(std::wstring* name) {
    // Without a buffer the call gives the size including the final null; with one that is large
    // enough, the length without it. So got must be below size, and a larger value means that the
    // name grew between the calls.
    DWORD size = ::GetFullPathNameW(name->c_str(), 0, nullptr, nullptr);
    if (size == 0) return fail_from_system();
    std::wstring full(size, L'\0');
    DWORD got = ::GetFullPathNameW(name->c_str(), size, full.data(), nullptr);
    if (got == 0 || got >= size) return fail_from_system();
    full.resize(got);
    if (full.compare(0, 2, L"\\\\") == 0) *name = L"\\\\?\\UNC\\" + full.substr(2);
    else *name = L"\\\\?\\" + full;
    return true;
}

}  // namespace

bool to_wide(const char* text, std::wstring* wide) {
    wide->clear();
    if (*text == '\0') return true;
    int length = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (length <= 0) {
        errno = EILSEQ;
        return false;
    }
    // The -1 made the call count the final null as well: "abc" gives 4, and the second resize cuts
    // the string to 3.
    wide->resize(static_cast<std::size_t>(length));
    ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, wide->data(), length);
    wide->resize(static_cast<std::size_t>(length) - 1);
    return true;
}

bool from_wide(const wchar_t* wide, std::size_t length, std::string* text) {
    text->clear();
    if (length == 0) return true;
    BOOL substituted = FALSE;
    // UTF-8 has a form for every character, and the system refuses to be
    // asked whether it substituted one.
    BOOL* asked = ::GetACP() == CP_UTF8 ? nullptr : &substituted;
    // Without WC_NO_BEST_FIT_CHARS the system could put a similar character in place of a missing
    // one. In UTF-8 it is an unpaired surrogate that makes the call fail.
    DWORD flags = ::GetACP() == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    int count = static_cast<int>(length);
    int size = ::WideCharToMultiByte(CP_ACP, flags, wide, count, nullptr, 0, nullptr, asked);
    if (size <= 0 || substituted) {
        errno = EILSEQ;
        return false;
    }
    text->resize(static_cast<std::size_t>(size));
    ::WideCharToMultiByte(CP_ACP, flags, wide, count, text->data(), size, nullptr, asked);
    if (substituted) {
        errno = EILSEQ;
        return false;
    }
    return true;
}

bool directory_name(SystemHandle directory, std::wstring* wide) {
    {
        std::lock_guard<std::mutex> guard(directories_lock);
        auto found = directories().find(directory);
        if (found != directories().end()) {
            *wide = found->second;
            return true;
        }
    }
    DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
    // The size is asked for by trying: wine gives none for a long name.
    for (DWORD size = MAX_PATH;; size *= 2) {
        // When the name does not fit, the call gives the size it needs, so only got below size is
        // success. The buffer doubles from 260 to 520 and so on up to 33280, the first size past
        // 32768, where the loop gives up.
        wide->assign(size, L'\0');
        DWORD got = ::GetFinalPathNameByHandleW(as_handle(directory), wide->data(), size, flags);
        if (got > 0 && got < size) {
            wide->resize(got);
            break;
        }
        if ((got == 0 && ::GetLastError() != ERROR_MORE_DATA) || size >= 32768) return fail_from_system();
    }
    strip_long_form(wide);
    return true;
}

void remember_directory(SystemHandle handle, SystemHandle directory, const char* name) {
    std::wstring wide;
    if (!system_name(directory, name, &wide)) return;
    // Resolved now, since a name relative to the working directory would mean another place once
    // that directory changes.
    DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return;
    std::wstring full(size, L'\0');
    DWORD got = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (got == 0 || got >= size) return;
    full.resize(got);
    strip_long_form(&full);
    try {
        std::lock_guard<std::mutex> guard(directories_lock);
        directories()[handle] = std::move(full);
    } catch (const std::bad_alloc&) {
        // The system is asked at each name instead.
    }
}

// The system uses handle values again: an entry left behind could give the old directory's name
// for a later handle of the same value.
void forget_directory(SystemHandle handle) {
    std::lock_guard<std::mutex> guard(directories_lock);
    directories().erase(handle);
}

bool system_name(SystemHandle directory, const char* name, std::wstring* wide) {
    if (!to_wide(name, wide)) return false;
    if (wide->compare(0, 4, L"\\\\?\\") == 0) return true;
    if (directory != WORKING_DIRECTORY && !stands_alone(*wide)) {
        std::wstring joined;
        if (!directory_name(directory, &joined)) return false;
        if (!joined.empty() && !is_separator(joined.back())) joined.push_back(L'\\');
        *wide = joined + *wide;
    }
    // A name of 247 units goes as it is, even a relative one; from 248 on it is made absolute and
    // prefixed.
    return wide->size() < SHORT_NAME || long_form(wide);
}

void set_error_from_system(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_CANT_RESOLVE_FILENAME: errno = ENOENT; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: errno = EACCES; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: errno = EEXIST; break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_COMMITMENT_LIMIT: errno = ENOMEM; break;
    case ERROR_DIRECTORY: errno = ENOTDIR; break;
    case ERROR_DIR_NOT_EMPTY: errno = ENOTEMPTY; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
    case ERROR_NO_UNICODE_TRANSLATION: errno = EILSEQ; break;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: errno = EPIPE; break;
    case ERROR_FILENAME_EXCED_RANGE: errno = ENAMETOOLONG; break;
    case ERROR_INVALID_HANDLE: errno = EBADF; break;
    case ERROR_TOO_MANY_OPEN_FILES: errno = EMFILE; break;
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED: errno = ENOSYS; break;
    case ERROR_INVALID_PARAMETER: errno = EINVAL; break;
    default: errno = EIO; break;
    }
}

// Call it right after the failing call, before another one replaces the thread's error code.
bool fail_from_system() {
    set_error_from_system(::GetLastError());
    return false;
}

}  // namespace tarvo
