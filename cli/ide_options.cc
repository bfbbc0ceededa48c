/*
 * Recognises the options that choose a product of the run, and the settings that go with them.
 * parse_ide_option tries the output table first and then the remaining options; its result says
 * whether the option was recognised, while misuse is told through error alone, so a caller has to
 * check both.
 */
#include "ide_options.h"

#include <cstring>

namespace tarvo_cli {

namespace {

struct OutputOption {
    const char* name;  // with "=" when it takes a value
    IdeOutput output;
};

// A trailing "=" in a name makes take_output match by prefix instead of as a whole, so a bare
// --trace matches no entry.
const OutputOption OUTPUT_OPTIONS[] = {{"--compdb", IdeOutput::compdb},
                                       {"--preview", IdeOutput::preview},
                                       {"--graph", IdeOutput::graph},
                                       {"--trace=", IdeOutput::trace},
                                       {"--targets", IdeOutput::targets}};

bool starts_with(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool take_output(const char* option, IdeOptions& into, std::string& error) {
    for (const OutputOption& o : OUTPUT_OPTIONS) {
        bool takes_value = o.name[std::strlen(o.name) - 1] == '=';
        if (takes_value ? !starts_with(option, o.name) : std::strcmp(option, o.name) != 0) continue;
        std::string given = takes_value ? std::string(o.name, std::strlen(o.name) - 1) : o.name;
        // The same option given twice is refused too, as output is already set by then.
        if (into.output != IdeOutput::none) {
            error = into.output_option + " and " + given + " cannot be used together";
            return true;
        }
        into.output = o.output;
        into.output_option = given;
        if (takes_value) {
            // For --trace=out.json the name is 8 characters long, so given is "--trace" and the
            // file is "out.json".
            into.trace_file = option + std::strlen(o.name);
            if (into.trace_file.empty()) error = "--trace needs a file name: --trace=FILE";
        }
        return true;
    }
    return false;
}

}  // namespace

bool parse_ide_option(const char* option, IdeOptions& into, std::string& error) {
    if (take_output(option, into, error)) return true;
    if (std::strcmp(option, "--always-make") == 0) {
        into.always_make = true;
        return true;
    }
    if (starts_with(option, "--compdb-compiler=")) {
        into.compilers.emplace_back(option + std::strlen("--compdb-compiler="));
        // An empty name stays in the list; the error is what stops the caller.
        if (into.compilers.back().empty()) error = "--compdb-compiler needs a program name";
        return true;
    }
    return false;
}

}  // namespace tarvo_cli
