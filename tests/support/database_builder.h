// Builds make databases directly inside a run, for unit tests of the engine
// that do not go through the makefile reader.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "makefile/database.h"

namespace tarvo_test {

// A new block holding these command lines, held by nobody yet.
tarvo::CommandBlock* block_of(std::initializer_list<const char*> lines);

// The target name, given these dependencies (appended) and, when lines is
// not empty or empty_block is set, a block of these command lines.
tarvo::Target* rule(const char* name, std::initializer_list<const char*> dependencies,
                    std::initializer_list<const char*> lines = {}, bool empty_block = false);

std::vector<std::string> dependency_names(const tarvo::Target* target);

}  // namespace tarvo_test
