// The run holds a handle of its directory, which also keeps the directory
// from being removed or renamed under the run, as cmd.exe's own does; the
// names the run looks up are joined to the directory's full name.
#include "platform/run_directory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/directory_entries.h"
#include "platform/files.h"
#include "platform/system_text-windows.h"

namespace tarvo {

namespace {

char* copy_of(const std::wstring& wide) {
    std::string text;
    if (!from_wide(wide.data(), wide.size(), &text)) return nullptr;
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace

RunDirectory::~RunDirectory() {
    if (fd_ != WORKING_DIRECTORY) close_file(fd_);
    std::free(path_);
}

int RunDirectory::open(const char* name) {
    if (!name) {
        DWORD size = ::GetCurrentDirectoryW(0, nullptr);
        std::wstring current(size, L'\0');
        DWORD got = size ? ::GetCurrentDirectoryW(size, current.data()) : 0;
        if (got > 0 && got < size) {
            current.resize(got);
            path_ = copy_of(current);
        }
        return 0;
    }
    SystemHandle listed = open_directory(WORKING_DIRECTORY, name);
    if (listed == NO_HANDLE) return errno;
    std::wstring full;
    char* path = directory_name(listed, &full) ? copy_of(full) : nullptr;
    if (!path) {
        int error = errno;
        close_file(listed);
        return error ? error : ENOMEM;
    }
    fd_ = listed;
    path_ = path;
    return 0;
}

}  // namespace tarvo
