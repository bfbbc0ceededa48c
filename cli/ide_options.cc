/*
 * Checks and stores the options that ask for a product of the run. Both functions report a bad
 * value through error.
 */
#include "ide_options.h"

namespace tarvo_cli {

void choose_ide_output(IdeOutput output, const char* option, const char* value, IdeOptions& into,
                       std::string& error) {
    // Also refuses the same option given twice.
    if (into.output != IdeOutput::none) {
        error = into.output_option + " and " + option + " cannot be used together";
        return;
    }
    into.output = output;
    into.output_option = option;
    if (output == IdeOutput::why) {
        into.why_target = value ? value : "";
        if (into.why_target.empty()) error = "--why needs a target: --why TARGET";
        return;
    }
    if (output != IdeOutput::trace) return;
    into.trace_file = value ? value : "";
    if (into.trace_file.empty()) error = "--trace needs a file name: --trace=FILE";
}

void add_compdb_compiler(const char* value, IdeOptions& into, std::string& error) {
    std::string text = value ? value : "";
    NamedCompiler compiler{.name = text};
    std::size_t colon = text.find_last_of(':');
    // The last colon counts: "C:\bin\mycc" has a backslash after it and stays whole, while
    // "C:\bin\mycc:cl" splits into "C:\bin\mycc" and "cl". "mycc:" has an empty style and is an
    // error.
    if (colon != std::string::npos && text.find_first_of("/\\", colon) == std::string::npos) {
        std::string style = text.substr(colon + 1);
        compiler.name = text.substr(0, colon);
        compiler.style_given = true;
        if (style == "cl") {
            compiler.style = CompilerStyle::cl;
        } else if (style != "gcc") {
            error = "--compdb-compiler=" + text + ": the style is cl or gcc, not '" + style + "'";
            return;
        }
    }
    // Tested after the split, so that ":cl" is caught too.
    if (compiler.name.empty()) {
        error = "--compdb-compiler needs a program name";
        return;
    }
    // Reached only without an error, so a refused value leaves the list as it was.
    into.compilers.push_back(std::move(compiler));
}

}  // namespace tarvo_cli
