#include "ide_options.h"

namespace tarvo_cli {

void choose_ide_output(IdeOutput output, const char* option, const char* value, IdeOptions& into,
                       std::string& error) {
    if (into.output != IdeOutput::none) {
        error = into.output_option + " and " + option + " cannot be used together";
        return;
    }
    into.output = output;
    into.output_option = option;
    if (output != IdeOutput::trace) return;
    into.trace_file = value ? value : "";
    if (into.trace_file.empty()) error = "--trace needs a file name: --trace=FILE";
}

void add_compdb_compiler(const char* name, IdeOptions& into, std::string& error) {
    into.compilers.emplace_back(name ? name : "");
    if (into.compilers.back().empty()) error = "--compdb-compiler needs a program name";
}

}  // namespace tarvo_cli
