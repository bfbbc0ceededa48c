// Finding the file a program name means, as shells do: a name with a slash
// is that file, any other the first match along PATH. A run keeps its answers
// per name while PATH stays the same, so a command started again costs no
// search.
#pragma once

#include <string>
#include <unordered_map>

#include "platform/system_handle.h"

namespace tarvo {

// The file for name under PATH (the text after "PATH=", or nullptr for the
// default); false when there is none. A name with a slash is taken as it is,
// whether or not such a file is there. Relative names (an entry of PATH, the
// file found by it) are taken from the directory descriptor, or from the
// working directory for WORKING_DIRECTORY, where the program is to start.
bool search_program(const std::string& name, const char* path_value, SystemHandle directory, std::string* path);

class ProgramPaths {
public:
    // search_program, answered from what was kept when it can be.
    bool find(const std::string& name, const char* path_value, SystemHandle directory, std::string* path);
    // A start from the kept file of name failed: the file is looked up again
    // next time. True when there was a kept file.
    bool forget(const std::string& name);

private:
    std::string path_value_;  // the PATH the kept answers belong to
    std::unordered_map<std::string, std::string> kept_;
};

}  // namespace tarvo
