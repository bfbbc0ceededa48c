// The command's own options, read by the table of option_table.h. Those
// that may stand anywhere (-j, -k, -C) are taken out of the arguments first;
// the others stand only at the front of what is left, before the first
// argument that is none of them and does not begin with "--", so that
// every make argument reaches the library unchanged (tarvo -f --help reads
// a makefile named --help). A lone "--" ends them and is dropped.
#pragma once

#include <string>
#include <vector>

#include "ide_options.h"

namespace tarvo_cli {

struct HostOptions {
    bool help = false;
    bool version = false;
    bool json = false;           // diagnostics as JSON lines on standard error
    bool private_stack = false;  // the run on the library's own stack
    int jobs = 0;                // 0: none given (serial); -1: every core
    bool keep_going = false;     // -k, --keep-going
    bool jobserver_fifo = false;  // --jobserver-style=fifo: the pool of -j N is a FIFO
    // "" when none was given; else relative to where tarvo started (or
    // absolute). Several combine as GNU make's do (directory_option.h).
    std::string directory;
    // The build log's file, as the library takes it (relative to the run's
    // directory, or absolute); "" with --no-build-log.
    std::string build_log = ".tarvo_log";
    bool no_build_log = false;
    IdeOptions ide;              // --compdb, --preview, --graph, --trace, --targets, ...
    int first_make_argument = 1; // index into argv of the first make argument
    std::string error;           // non-empty: an option tarvo cannot take
};

// Takes every option that may stand anywhere out of arguments (argv[1..],
// argv[0] kept) into into: one option after the other in the table's
// order, each from all the arguments, so that in "-C -j 4" the 4 is -j's
// and -C has no directory. Stops at the first error.
void take_anywhere_options(std::vector<char*>& arguments, HostOptions& into);

// Reads the options at the front of argv into into, in their order, and
// sets first_make_argument. Stops at the first error, which names the
// option ("unknown option '--bogus'").
void read_front_options(int argc, char** argv, HostOptions& into);

// read_front_options into options of their own.
HostOptions parse_host_options(int argc, char** argv);

}  // namespace tarvo_cli
