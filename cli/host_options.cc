/*
 * Splits the command line in one pass from the left: leading host options become fields, and the
 * index where the pass stops marks the first make argument.
 */
#include "host_options.h"

#include <cstring>

namespace tarvo_cli {

HostOptions parse_host_options(int argc, char** argv) {
    HostOptions options;
    int i = 1;
    // With "tarvo --json -f x" the loop takes --json, stops at -f and leaves i at 2.
    for (; i < argc && (std::strncmp(argv[i], "--", 2) == 0 || std::strcmp(argv[i], "-h") == 0); ++i) {
        const char* option = argv[i];
        if (std::strcmp(option, "--") == 0) {
            // The break skips the loop's own ++i, so "--" is stepped over here.
            ++i;
            break;
        }
        if (std::strcmp(option, "--help") == 0 || std::strcmp(option, "-h") == 0) options.help = true;
        else if (std::strcmp(option, "--version") == 0) options.version = true;
        else if (std::strcmp(option, "--json") == 0) options.json = true;
        else if (std::strcmp(option, "--private-stack") == 0) options.private_stack = true;
        else if (parse_ide_option(option, options.ide, options.error)) {
            if (!options.error.empty()) break;
        } else {
            options.error = std::string("unknown option '") + option + "'";
            break;
        }
    }
    options.first_make_argument = i;
    return options;
}

}  // namespace tarvo_cli
