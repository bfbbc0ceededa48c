// tarvo's own options, one record each. The table drives the reading of
// the command line (host_options.h) and the host options of tarvo --help;
// a test holds the man page and the bash completion to it.
#pragma once

#include <span>

#include "host_options.h"

namespace tarvo_cli {

// Where an option may stand among the arguments.
enum class Place {
    // Before the first make argument, so that every make argument reaches
    // the library as it is (tarvo -f --help reads a makefile named --help).
    front,
    // Anywhere, after "--" and among the make arguments too, as GNU make
    // takes -j and -C; the library never sees them.
    anywhere,
};

// The ways an option's value may be written, as bits of value_forms.
enum ValueForm : unsigned {
    SEPARATE = 1u << 0,      // the next argument: -C DIR, --jobs N
    ATTACHED = 1u << 1,      // the rest of the short name's argument: -CDIR
    AFTER_EQUALS = 1u << 2,  // the rest of the long name's argument after "=": --directory=DIR
};

// Sets in into what the option asks for, or into.error when it is misused.
// name: the option's name as given ("-C" or "--directory"); value: the
// value as given, nullptr when there is none.
using ApplyOption = void (*)(HostOptions& into, const char* name, const char* value);

struct OptionRecord {
    const char* short_name = nullptr;  // a dash and a letter, "-j"; nullptr: none
    const char* long_name = nullptr;   // "--jobs"; nullptr: none
    unsigned value_forms = 0;          // ValueForm bits; 0: the option takes no value
    const char* value_name = nullptr;  // the value as the help names it: "N", "DIR"
    // With SEPARATE: whether the next argument is the value; when it is not,
    // or there is none, the option stands without one. nullptr: the next
    // argument, whatever it is.
    bool (*next_is_value)(const char* next) = nullptr;
    Place place = Place::front;
    bool ends_host_options = false;  // "--": taken, and what follows goes to make
    ApplyOption apply = nullptr;     // nullptr: nothing to set ("--")
    const char* help = "";           // its text in tarvo --help, "\n" between lines
};

// Every option, in the order tarvo --help lists them.
std::span<const OptionRecord> option_table();

}  // namespace tarvo_cli
