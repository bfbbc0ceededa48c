// Until programs start on Windows, a program name is taken as it is: its
// start then says why it cannot run.
#include "platform/program_path.h"

namespace tarvo {

bool search_program(const std::string& name, const char*, SystemHandle, std::string* path) {
    *path = name;
    return true;
}

bool ProgramPaths::find(const std::string& name, const char* path_value, SystemHandle directory, std::string* path) {
    return search_program(name, path_value, directory, path);
}

bool ProgramPaths::forget(const std::string& name) { return kept_.erase(name) != 0; }

}  // namespace tarvo
