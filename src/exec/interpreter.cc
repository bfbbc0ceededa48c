#include "exec/interpreter.h"

#include <cstdio>
#include <cstring>

#include "makefile/file_name.h"
#include "makefile/pattern.h"
#include "exec/include_notes.h"
#include "exec/job_program.h"
#include "exec/launcher.h"
#include "host/end_run.h"
#include "host/instance.h"
#include "host/notify.h"
#include "host/output.h"
#include "host/problem.h"
#include "makefile/expand.h"
#include "makefile/text.h"
#include "platform/error_text.h"
#include "runtime/owned_text.h"

namespace tarvo {

const char* const SHELL_BUILTINS[SHELL_BUILTIN_COUNT] = {
    "break", "cd",  "chdir", "cls",   "copy",  "ctty", "date",   "dir",   "echo", "erase",
    "exit",  "for", "goto",  "if",    "md",    "mkdir", "pause", "rd",    "rem",  "rmdir",
    "ren",   "rename", "shift", "time", "type", "ver",  "verify", "vol"};

namespace {

thread_local LaunchFunction testing_launcher = nullptr;

// Whatever must end before a line is carried out (the read-ahead of file
// times) is the engine's to say.
void carry_out_next() {
    if (auto step = run().exec.before_carrying_out) step();
}

// As printed, without formatting: that would pass over the bytes twice more,
// and one line can name every object of a big tree.
void echo_line(const char* text) {
    print_text(text);
    print_text("\n", 1);
}

// Applies the rule flags at the start of text; returns the text after them.
// They are read before expansion, so a macro value never acts as a flag. "*"
// is accepted and has no effect: every line is handed on whole, whatever its
// length, so there is no response-file marker for it to choose.
const char* take_rule_flags(const char* text, LineFlags& flags) {
    const char* at = skip_white(text);
    for (;; ++at) {
        if (*at == '+') flags.use_interpreter = true;
        else if (*at == '@') flags.echo_line = false;
        else if (*at == '-') flags.ignore_status = true;
        else if (*at != '*') return at;
    }
}

bool is_drive_change(const char* word) {
    return is_letter(word[0]) && word[1] == ':' && word[2] == '\0';
}

bool is_batch_file(const char* word) { return equal_folded(find_extension(word), ".bat"); }

bool wants_interpreter(const char* word) {
    return is_listed(word, SHELL_BUILTINS, SHELL_BUILTIN_COUNT) || is_drive_change(word) ||
           is_batch_file(word);
}

// Tools and separate programs both go to the launcher, which tells them
// apart itself; the extra lookup is made only for a host that is told.
int32_t how_it_runs(const char* word, const LineFlags& flags, bool tell_tools) {
    if (flags.use_interpreter || wants_interpreter(word)) return TARVO_RAN_INTERPRETER;
    if (equal_folded(word, "del") || equal_folded(word, "set")) return TARVO_RAN_BUILTIN;
    return tell_tools && is_in_process_tool(word) ? TARVO_RAN_TOOL : TARVO_RAN_PROGRAM;
}

// "/c " and the line: what the command interpreter is handed.
char* interpreter_text(const char* line) {
    static const char PREFIX[] = "/c ";
    std::size_t length = std::strlen(line);
    auto* text = static_cast<char*>(alloc_or_die(sizeof PREFIX + length));
    std::memcpy(text, PREFIX, sizeof PREFIX - 1);
    std::memcpy(text + sizeof PREFIX - 1, line, length + 1);
    return text;
}

// How the cut line runs. The interpreter gets the whole line, word and
// arguments as expanded; the word alone names the line in a failure message.
void decide_how_it_runs(PreparedCommand& command, bool tell_tools) {
    command.how = how_it_runs(command.word, command.flags, tell_tools);
    if (command.how != TARVO_RAN_INTERPRETER) return;
    command.kept_word.reset(dup_string(command.word));
    command.join();
    command.interpreter_text.reset(interpreter_text(command.line.text));
}

// A line that -n or -q stops is shown to a host that is told of commands.
void show(PreparedCommand& command, CommandReport& report) {
    if (!report.wanted()) return;
    command.how = how_it_runs(command.word, command.flags, true);
    report.shown(command);
}

// The failed line's place is the run's command place; start_error (an errno
// value, 0 for none) says why its program could not start. Gives the status
// the run ends with.
int report_failure(const char* word, int status, int start_error) {
    int length = std::snprintf(nullptr, 0, "%s --- errorlevel %d", word, status);
    OwnedText text(static_cast<char*>(alloc_or_die(static_cast<std::size_t>(length) + 1)));
    std::snprintf(text.text, static_cast<std::size_t>(length) + 1, "%s --- errorlevel %d", word, status);
    Problem problem{MESSAGE_COMMAND_FAILED, text.text};
    problem.status = status;
    if (const CommandPlace* place = command_place()) {
        problem.file = place->file;
        problem.line = place->line;
    }
    ErrorText reason = describe_error(start_error);
    if (start_error != 0) problem.reason = reason.text;
    report_problem(problem);
    {
        DiagnosticText diagnostic;
        print_out("%s\n", text.text);
    }
    return (status & 0xFF) != 0 ? status : 255;
}

void set_variable(char* entry) {
    for (char* at = entry; *at && *at != '='; ++at) *at = upper_case(*at);
    switch (run().env.set(entry)) {
    case Environment::SetResult::changed:
        return;
    case Environment::SetResult::no_equals:
        fatal_error("set needs NAME=value, not '%s'", entry);
    case Environment::SetResult::duplicate:
        *std::strchr(entry, '=') = '\0';
        fatal_error("set cannot change '%s': the environment holds it twice", entry);
    }
}

void run_builtin(PreparedCommand& command) {
    if (equal_folded(command.word, "del")) delete_files(command.arguments);
    else set_variable(command.arguments);
}

}  // namespace

void begin_include_notes(PreparedCommand& command, IncludeNotes& notes) {
    OwnedText whole(command.copy_whole());
    notes.begin_line(whole.text, lookup_macro("SHOWINCLUDES_PREFIX"));
}

void testing_use_launcher(LaunchFunction launch_function) { testing_launcher = launch_function; }

int is_listed(const char* word, const char* const* table, int count) {
    for (int i = 0; i < count; ++i)
        if (equal_folded(word, table[i])) return 1;
    return 0;
}

const char* text_after_rule_flags(const char* text) {
    LineFlags flags;
    return skip_white(take_rule_flags(text, flags));
}

bool prepare_command(const char* text, PreparedCommand& command, CommandReport& report) {
    Options& options = run().options;
    const char* rest = skip_white(take_rule_flags(text, command.flags));
    if (options.question) {
        options.question_status = 1;
        // Only a host that is told of the line needs it expanded.
        if (!report.wanted()) return false;
        command.line.reset(expand_macros(rest));
        if (command.cut_word()) show(command, report);
        return false;
    }
    command.line.reset(expand_macros(rest));
    if (command.flags.echo_line && !options.silent) echo_line(command.line.text);
    flush_output();
    if (!command.cut_word()) return false;
    if (!options.execute) {
        show(command, report);
        return false;
    }
    carry_out_next();
    decide_how_it_runs(command, report.wanted());
    return true;
}

int launch_or_start_command(PreparedCommand& command, const HostCallbacks& callbacks, JobProgram* program) {
    if (command.how == TARVO_RAN_BUILTIN) {
        run_builtin(command);
        return 0;
    }
    Instance& r = run();
    r.exec.start_error = 0;
    const char* name = command.program();
    char* arguments = command.program_arguments();
    int status = testing_launcher ? testing_launcher(name, arguments, callbacks)
                 : program        ? launch_or_start(name, arguments, callbacks, *program)
                                  : launch_program(name, arguments, callbacks);
    // Taken at once: another job's start may fail before this line's
    // outcome is checked.
    command.start_error = r.exec.start_error;
    return status;
}

// Interpreter lines are checked too, so a failing batch file or "+" line
// never passes as success.
LineEnd check_status(const PreparedCommand& command, int status) {
    if (command.how == TARVO_RAN_BUILTIN) return {};
    if (stop_requested()) return {LineEnd::canceled, status};
    if (status == -1) fatal_error("'%s' not found", command.program());
    if (status == 0 || command.flags.ignore_status || run().options.ignore_errors) return {};
    return {LineEnd::failed, report_failure(command.name(), status, command.start_error)};
}

LineEnd execute_command(const char* text, const CommandSite* site) {
    // A line not started is a line not finished.
    if (cancel_requested()) return {LineEnd::canceled, -1};
    CommandReport report(site);
    CommandPlace place{};
    if (site) place = place_of(*site);
    CommandPlaceScope in_place(site ? &place : nullptr);
    PreparedCommand command;
    if (!prepare_command(text, command, report)) return {};
    if (IncludeNotes* notes = run().exec.include_notes) begin_include_notes(command, *notes);
    report.start(command);
    int status = 0;
    try {
        status = launch_or_start_command(command, run().live, nullptr);
    } catch (const RunEnded& ended) {
        report.finish(ended.status);
        throw;
    } catch (...) {
        report.finish(1);
        throw;
    }
    report.finish(status);
    return check_status(command, status);
}

}  // namespace tarvo
