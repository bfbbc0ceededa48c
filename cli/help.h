// What tarvo says about itself: --help (-h) and --version.
#pragma once

namespace tarvo_cli {

// The help of the command, on standard output.
void print_help();

// The command's version, the loaded library's, the callback record's
// version and the library's size of the run options record.
void print_version();

}  // namespace tarvo_cli
