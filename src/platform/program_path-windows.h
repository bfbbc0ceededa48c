// Inside the Windows bodies: the file a program name means, found as cmd.exe
// finds it.
#pragma once

#include <string>

#include "platform/system_handle.h"

namespace tarvo {

// The run's directory first, then each entry of the ";"-separated PATH
// (path_value; nullptr: none), each with the name as it is when it has an
// extension and then with every extension of PATHEXT (extensions; nullptr:
// ".COM;.EXE;.BAT;.CMD") in turn. A name with a slash, a backslash or a
// drive is looked for only where it says. The found file is given by its
// full name, as the W functions take it; false when there is none.
bool find_program_file(const std::string& name, const char* path_value, const char* extensions,
                       SystemHandle directory, std::wstring* file);

}  // namespace tarvo
