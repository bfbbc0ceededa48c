// What tarvo makes of the terminals it writes to: whether a stream keeps
// the programs' colours, and the names the run's programs are told.
#pragma once

namespace tarvo_cli {

// Whether what tarvo writes to fd keeps its escape sequences: where fd is a
// terminal, or anywhere when CLICOLOR_FORCE (the value given, or null when
// unset) is set to anything but "0", as ninja has it.
bool keeps_escapes(int fd, const char* clicolor_force);

// Sets MAKE_TERMOUT when standard output is a terminal and MAKE_TERMERR
// when standard error is, to the terminal's name ("true" when it has
// none), for the run to take into its environment: the programs write into
// pipes, and a tool that would colour for a terminal can learn there that
// its output ends up on one. A variable already set is left alone, as GNU
// make leaves one an outer make set, since that make knows where the
// output goes in the end.
void name_terminals();

}  // namespace tarvo_cli
