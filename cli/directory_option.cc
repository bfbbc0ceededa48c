/*
 * Builds directory names as text, and the lines that announce them. add_directory runs each
 * option's value through in_directory onto the directory gathered so far, so options must arrive
 * in command-line order.
 */
#include "directory_option.h"

#include <sys/stat.h>

#include <cstdlib>

namespace tarvo_cli {

void add_directory(const char* option, const char* value, std::string& directory, std::string& error) {
    if (!value || *value == '\0') {
        // The second character picks the form shown: --directory gives "--directory=DIR", -C gives
        // "-C DIR".
        error = std::string(option) + " needs a directory name: " + option + (option[1] == '-' ? "=DIR" : " DIR");
        return;
    }
    directory = in_directory(directory, value);
}

std::string in_directory(const std::string& directory, const std::string& name) {
    if (directory.empty() || name.empty() || name[0] == '/') return name;
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

std::string directory_line(const std::string& directory, bool entering) {
    // The name the library gives the run, symbolic links resolved, as GNU
    // make's getcwd after its chdir gives it.
#if defined(_WIN32)
    char* absolute = ::_fullpath(nullptr, directory.c_str(), 0);
#else
    char* absolute = ::realpath(directory.c_str(), nullptr);
#endif
    if (!absolute) return "";
    struct stat st;
    // realpath also resolves a plain file, so the type is checked before the name is announced.
    bool usable = ::stat(absolute, &st) == 0 && S_ISDIR(st.st_mode);
    std::string line = std::string("tarvo: ") + (entering ? "Entering" : "Leaving") + " directory '" + absolute + "'\n";
    std::free(absolute);
    return usable ? line : "";
}

}  // namespace tarvo_cli
