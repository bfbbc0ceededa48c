// The command interpreter: one command line of a target, from its rule flags
// to its outcome. A serial run and the jobs of a parallel build take each
// line through the same steps: prepare_command, launch_or_start_command and
// check_status, with a CommandReport for the host's command events.
#pragma once

#include "exec/command_report.h"
#include "exec/prepared_command.h"
#include "tarvo/tarvo.h"

namespace tarvo {

// The commands of the system command interpreter, which such lines go to.
constexpr int SHELL_BUILTIN_COUNT = 28;
extern const char* const SHELL_BUILTINS[SHELL_BUILTIN_COUNT];

// 1 when word equals one of the count names of table, ASCII letter case
// ignored; else 0.
int is_listed(const char* word, const char* const* table, int count);

// How a command line ended, for the engine to act on: a failure or a
// cancel ends the run, and what a canceled target's commands left is undone.
struct LineEnd {
    enum Kind { done, failed, canceled };
    Kind kind = done;
    // failed: the status the run ends with, the failure already reported;
    // canceled: the status the line's program ended with, -1 when the line
    // never started.
    int status = 0;
};

// The first step of a line: strips the rule flags ("+" command interpreter,
// "@" no echo, "-" status ignored, "*" nothing), expands the rest, echoes it
// unless "@" or -s, cuts its first word off and decides how it runs: "del"
// and "set" inside the library; built-ins, drive changes, batch files and
// "+" lines through "command.com"; everything else through the launcher.
// False when nothing is to run: under -q (which only records that a command
// would run), under -n, or for a blank line; report is told of a line that
// -q or -n stops. text is not changed.
bool prepare_command(const char* text, PreparedCommand& command, CommandReport& report);

class IncludeNotes;
// The prepared line is about to run for a target whose /showIncludes notes
// are taken into notes.
void begin_include_notes(PreparedCommand& command, IncludeNotes& notes);

// A command line's text after its rule flags and the blanks around them:
// what prepare_command expands.
const char* text_after_rule_flags(const char* text);

class JobProgram;

// Runs a prepared line and gives its status: "del" and "set" inside the
// library (0), an in-process tool in the launcher. A separate program is
// waited for when program is nullptr; else it is only started into program
// and the result is LAUNCH_STARTED.
int launch_or_start_command(PreparedCommand& command, const HostCallbacks& callbacks, JobProgram* program);

// What follows a line's status: a cancel first (canceled), then a missing
// program, which ends the run, then a failing status that is not ignored
// (failed, after its report). "del" and "set" lines never fail and are not
// looked at.
LineEnd check_status(const PreparedCommand& command, int status);

// A whole command line as a serial run carries it out: the three steps
// above, the host's command events around it. A cancel already asked for
// gives canceled at once, with -1. site names the line; nullptr: a line of
// no target.
LineEnd execute_command(const char* text, const CommandSite* site = nullptr);

// Testing: this thread's command lines are launched through launch instead
// of launch_program (nullptr: launch_program again).
using LaunchFunction = int (*)(const char* program, char* arguments, const HostCallbacks& callbacks);
void testing_use_launcher(LaunchFunction launch);

}  // namespace tarvo
