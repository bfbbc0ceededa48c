// The process's environment, read once by each run for its own copy.
#pragma once

namespace tarvo {

// Calls take(entry, context) with each NAME=value entry of the process's
// environment, in the engine's bytes (on Windows, the ANSI code page; an
// entry that has no form there is left out). The entry is valid only during
// the call; take may end the run (the platform holds nothing then).
void for_each_process_variable(void (*take)(const char* entry, void* context), void* context);

#if defined(_WIN32)
// Windows finds a variable whatever the ASCII case of its name (real Windows
// has "Path", wine "PATH"), and keeps an entry "=C:=C:\dir" per drive, whose
// name starts with its "=", for the programs it starts.
constexpr bool VARIABLE_NAMES_IGNORE_CASE = true;
#else
constexpr bool VARIABLE_NAMES_IGNORE_CASE = false;
#endif

}  // namespace tarvo
