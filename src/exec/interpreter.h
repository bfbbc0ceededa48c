// The command interpreter: one command line of a target, from its rule flags
// to its outcome.
#pragma once

#include "makefile/database.h"
#include "runtime/owned_text.h"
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

// Carries out one command line: strips the rule flags ("+" command
// interpreter, "@" no echo, "-" status ignored, "*" nothing), expands the
// rest, echoes it unless "@" or -s, and runs it (not under -n; under -q it
// only records that a command would run). "del" and "set" run inside the
// library; built-ins, drive changes, batch files and "+" lines through
// "command.com"; everything else through the launcher. A failing status that
// is not ignored is reported and gives failed; a cancel, seen before the
// line or after its program, gives canceled. A missing program ends the run.
// text is not changed.
// site names the line for the host's command events; nullptr: a line of no
// target.
struct CommandSite {
    const char* target;
    SourcePosition where;
    int32_t slot;  // the job slot the line runs in; 0 in a serial run
};
LineEnd execute_command(const char* text, const CommandSite* site = nullptr);

class JobProgram;

// How a prepared command line runs.
enum class CommandKind { interpreter, del, set, program };

// One command line of a job of a parallel build after its rule flags,
// expansion and echo, split into its first word and the arguments.
struct PreparedCommand {
    bool echo_line = true;        // no "@"
    bool ignore_status = false;   // "-"
    bool use_interpreter = false; // "+"
    CommandKind kind = CommandKind::program;
    OwnedText line;               // the expanded line, split in place
    char* word = nullptr;         // names the line in a failure message
    char* arguments = nullptr;
    OwnedText shown_word;         // interpreter lines: their word alone
    OwnedText interpreter_text;   // interpreter lines: "/c " and the line
    OwnedText whole;              // the expanded line unsplit, for a host's command events
    int start_error = 0;          // why its separate program could not start (errno), else 0

    // What the launcher is handed: "command.com" and the interpreter text
    // for an interpreter line, else the word and its arguments.
    const char* program() const;
    char* program_arguments();
};

// The steps of execute_command before anything runs: the rule flags, the
// expansion, the echo (unless "@" or -s) and the split. False when nothing is
// to run: under -q (which records that a command would run), under -n, or
// for a blank line.
bool prepare_command(const char* text, PreparedCommand& command);
// Runs a "del" or "set" line inside the library.
void run_builtin(PreparedCommand& command);
// Runs an in-process tool as execute_command does and gives its status; a
// separate program is only started into program (then the result is
// LAUNCH_STARTED).
int launch_or_start_command(PreparedCommand& command, const HostCallbacks& callbacks, JobProgram& program);
// What follows a line's status: a missing program ends the run, and so does
// a failing status that is not ignored, after its report.
void check_status(const PreparedCommand& command, int status);

// Testing: this thread's command lines are launched through launch instead
// of launch_program (nullptr: launch_program again).
using LaunchFunction = int (*)(const char* program, char* arguments, const HostCallbacks& callbacks);
void testing_use_launcher(LaunchFunction launch);

}  // namespace tarvo
