// The host options that ask for a product of the run for an IDE or a tool,
// and --always-make (option_table.cc).
#pragma once

#include <string>
#include <vector>

namespace tarvo_cli {

enum class IdeOutput { none, compdb, preview, graph, trace, targets, why };

// How a compiler named by --compdb-compiler takes its switches: as gcc does
// (-c, -I, -D), or as Microsoft's cl does (/c, /I, /D, or with "-").
enum class CompilerStyle { gcc, cl };

struct NamedCompiler {
    std::string name;
    CompilerStyle style = CompilerStyle::gcc;
    bool style_given = false;  // NAME alone: a compiler known by name keeps its own style
};

struct IdeOptions {
    IdeOutput output = IdeOutput::none;
    std::string output_option;             // as given, for messages
    std::string trace_file;                // --trace=FILE
    std::string why_target;                // --why TARGET
    std::vector<NamedCompiler> compilers;  // --compdb-compiler=NAME[:STYLE], in order
    bool always_make = false;              // --always-make
};

// The product the option named option asks for; value: the file of
// --trace=FILE or the target of --why TARGET (nullptr for the others). error: set when another product
// was asked for before, or the file's name is empty.
void choose_ide_output(IdeOutput output, const char* option, const char* value, IdeOptions& into,
                       std::string& error);

// --compdb-compiler=NAME[:STYLE], STYLE "gcc" or "cl"; error: set when the
// name is empty or the style is neither. A colon followed by a directory
// name is part of NAME (C:\bin\mycc).
void add_compdb_compiler(const char* value, IdeOptions& into, std::string& error);

}  // namespace tarvo_cli
