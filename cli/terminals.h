// What tarvo makes of the terminals it writes to: whether a stream keeps
// the programs' colours.
#pragma once

namespace tarvo_cli {

// Whether what tarvo writes to fd keeps its escape sequences: where fd is a
// terminal, or anywhere when CLICOLOR_FORCE (the value given, or null when
// unset) is set to anything but "0", as ninja has it.
bool keeps_escapes(int fd, const char* clicolor_force);

}  // namespace tarvo_cli
