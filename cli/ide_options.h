// The host options that ask for a product of the run for an IDE or a tool,
// and --always-make (option_table.cc).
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

// The product the option named option asks for; value: the file of
// --trace=FILE (nullptr for the others). error: set when another product
// was asked for before, or the file's name is empty.
void choose_ide_output(IdeOutput output, const char* option, const char* value, IdeOptions& into,
                       std::string& error);

// --compdb-compiler=NAME; error: set when the name is empty.
void add_compdb_compiler(const char* name, IdeOptions& into, std::string& error);

}  // namespace tarvo_cli
