// What tarvo says about itself: --help (-h) and --version.
#pragma once

namespace tarvo_cli {

// The help of the command, on standard output.
void print_help();

// The product's version and the host-layer interface version of the library.
void print_version();

}  // namespace tarvo_cli
