#include "platform/program_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace tarvo {

namespace {

constexpr const char* DEFAULT_PATH = "/usr/bin:/bin";

bool is_program_file(const std::string& path, int directory) {
    struct stat st;
    return ::fstatat(directory, path.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode) &&
           ::faccessat(directory, path.c_str(), X_OK, 0) == 0;
}

}  // namespace

bool search_program(const std::string& name, const char* path_value, int directory, std::string* path) {
    if (name.find('/') != std::string::npos) {
        // That file, whatever it is: its start then says why it cannot run
        // (not there, not executable, ...).
        *path = name;
        return true;
    }
    const char* p = path_value ? path_value : DEFAULT_PATH;
    for (;;) {
        const char* colon = std::strchr(p, ':');
        std::size_t length = colon ? static_cast<std::size_t>(colon - p) : std::strlen(p);
        // An empty element is the current directory.
        if (length == 0) path->assign(".");
        else path->assign(p, length);
        path->push_back('/');
        path->append(name);
        if (is_program_file(*path, directory)) return true;
        if (!colon) return false;
        p = colon + 1;
    }
}

bool ProgramPaths::find(const std::string& name, const char* path_value, int directory, std::string* path) {
    const char* now = path_value ? path_value : DEFAULT_PATH;
    if (path_value_ != now) {
        kept_.clear();
        path_value_ = now;
    }
    auto found = kept_.find(name);
    if (found != kept_.end()) {
        *path = found->second;
        return true;
    }
    if (!search_program(name, path_value, directory, path)) return false;
    // A file found relative to the current directory may be another one
    // after a change of directory; a name with a slash needs no search.
    if ((*path)[0] == '/' && *path != name) kept_.emplace(name, *path);
    return true;
}

bool ProgramPaths::forget(const std::string& name) { return kept_.erase(name) != 0; }

}  // namespace tarvo
