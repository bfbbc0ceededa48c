#include "directory_option.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace tarvo_cli {

namespace {

void add_directory(const char* option, const char* value, DirectoryOption& into) {
    if (!value || *value == '\0') {
        into.error = std::string(option) + " needs a directory name: " + option +
                     (option[1] == '-' ? "=DIR" : " DIR");
        return;
    }
    into.directory = in_directory(into.directory, value);
}

}  // namespace

DirectoryOption take_directory_option(std::vector<char*>& arguments) {
    DirectoryOption option;
    std::vector<char*> kept;
    for (std::size_t i = 0; i < arguments.size() && option.error.empty(); ++i) {
        char* a = arguments[i];
        const char* next = i + 1 < arguments.size() ? arguments[i + 1] : nullptr;
        if (i == 0 || !a) {
            kept.push_back(a);
        } else if (std::strcmp(a, "-C") == 0 || std::strcmp(a, "--directory") == 0) {
            // The next argument, whatever it is, as GNU make takes it.
            add_directory(a, next, option);
            if (next) ++i;
        } else if (std::strncmp(a, "-C", 2) == 0) {
            add_directory("-C", a + 2, option);
        } else if (std::strncmp(a, "--directory=", 12) == 0) {
            add_directory("--directory", a + 12, option);
        } else {
            kept.push_back(a);
        }
    }
    arguments.swap(kept);
    return option;
}

std::string in_directory(const std::string& directory, const std::string& name) {
    if (directory.empty() || name.empty() || name[0] == '/') return name;
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

std::string directory_line(const std::string& directory, bool entering) {
    // The name the library gives the run, symbolic links resolved, as GNU
    // make's getcwd after its chdir gives it.
    char* absolute = ::realpath(directory.c_str(), nullptr);
    if (!absolute) return "";
    struct stat st;
    bool usable = ::stat(absolute, &st) == 0 && S_ISDIR(st.st_mode);
    std::string line = std::string("tarvo: ") + (entering ? "Entering" : "Leaving") + " directory '" + absolute + "'\n";
    std::free(absolute);
    return usable ? line : "";
}

}  // namespace tarvo_cli
