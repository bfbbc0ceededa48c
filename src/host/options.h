// The run's option values, set by switches, MAKEFLAGS and the makefile, and
// read at every layer above the host core.
#pragma once

#include <cstdint>

namespace tarvo {

struct Options {
    // Points into the argument or MAKEFLAGS word that set it. The empty string
    // means the next argument is the makefile name.
    const char* makefile_name = "makefile";
    bool debug = false;            // -d
    bool ignore_errors = false;    // -i, .IGNORE
    bool list_expansions = false;  // -l
    bool execute = true;           // cleared by -n
    bool question = false;         // -q
    int question_status = 0;       // 1 once a command would have run under -q
    bool silent = false;           // -s, .SILENT
    bool touch = false;            // -t
    bool keep_going = false;       // the host's keep_going, or k in GNU make's MAKEFLAGS
    bool print_switch = false;     // -p: accepted; it only keeps a run serial
};

}  // namespace tarvo
