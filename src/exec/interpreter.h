// The command interpreter: one command line of a target, from its rule flags
// to its outcome.
#pragma once

#include "makefile/database.h"
#include "tarvo/tarvo.h"

namespace tarvo {

// The commands of the system command interpreter, which such lines go to.
constexpr int SHELL_BUILTIN_COUNT = 28;
extern const char* const SHELL_BUILTINS[SHELL_BUILTIN_COUNT];

// 1 when word equals one of the count names of table, ASCII letter case
// ignored; else 0.
int is_listed(const char* word, const char* const* table, int count);

// Carries out one command line: strips the rule flags ("+" command
// interpreter, "@" no echo, "-" status ignored, "*" nothing), expands the
// rest, echoes it unless "@" or -s, and runs it (not under -n; under -q it
// only records that a command would run). "del" and "set" run inside the
// library; built-ins, drive changes, batch files and "+" lines through
// "command.com"; everything else through the launcher. A cancel, a missing
// program or a failing status that is not ignored ends the run. text is not
// changed.
// site names the line for the host's command events; nullptr: a line of no
// target.
struct CommandSite {
    const char* target;
    SourcePosition where;
    int32_t slot;  // the job slot the line runs in; 0 in a serial run
};
void execute_command(const char* text, const CommandSite* site = nullptr);

// Testing: this thread's command lines are launched through launch instead
// of launch_program (nullptr: launch_program again).
using LaunchFunction = int (*)(const char* program, char* arguments, const HostCallbacks& callbacks);
void testing_use_launcher(LaunchFunction launch);

}  // namespace tarvo
