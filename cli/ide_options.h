// The host options that ask for a product of the run for an IDE or a tool,
// and --always-make.
#pragma once

#include <string>
#include <vector>

namespace tarvo_cli {

enum class IdeOutput { none, compdb, preview, graph, trace, targets };

struct IdeOptions {
    IdeOutput output = IdeOutput::none;
    std::string output_option;           // as given, for messages
    std::string trace_file;              // --trace=FILE
    std::vector<std::string> compilers;  // --compdb-compiler=NAME, in order
    bool always_make = false;            // --always-make
};

// Takes option when it is one of these host options: true, or true with
// error set when it is misused (two outputs at once, an empty name). False
// when it is none of them.
bool parse_ide_option(const char* option, IdeOptions& into, std::string& error);

}  // namespace tarvo_cli
