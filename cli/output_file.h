// Output files that appear whole or not at all: written beside their final
// name and renamed over it, so that a failing run or a crash leaves no
// half-written file where a tool will read it.
#pragma once

#include <string>

namespace tarvo_cli {

// Writes content to path through a temporary file in the same directory.
// False, with a message in error, when it cannot; then no file is left.
bool write_whole_file(const std::string& path, const std::string& content, std::string& error);

}  // namespace tarvo_cli
