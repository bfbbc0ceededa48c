// The command's own options. They stand only at the front of the command
// line, before the first argument that does not begin with "--" and is not
// "-h" (a switch the library does not have), so that every make argument
// reaches the library unchanged (tarvo -f --help reads a makefile named
// --help). A lone "--" ends them and is dropped.
#pragma once

#include <string>

#include "ide_options.h"

namespace tarvo_cli {

struct HostOptions {
    bool help = false;
    bool version = false;
    bool json = false;           // diagnostics as JSON lines on standard error
    bool private_stack = false;  // the run on the library's own stack
    IdeOptions ide;              // --compdb, --preview, --graph, --trace, --targets, ...
    int first_make_argument = 1; // index into argv of the first make argument
    std::string error;           // non-empty: an option tarvo does not know
};

HostOptions parse_host_options(int argc, char** argv);

}  // namespace tarvo_cli
