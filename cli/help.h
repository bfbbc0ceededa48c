// What tarvo says about itself: --help and --version.
#pragma once

namespace tarvo_cli {

// The host options, then the make arguments as the library's own usage text
// describes them. program_name is argv[0].
void print_help(char* program_name);

// The product's version and the host-layer interface version of the library.
void print_version();

}  // namespace tarvo_cli
