#include "exec/interpreter.h"

#include <cstdio>
#include <cstring>

#include "driver/diagnostics.h"
#include "makefile/file_name.h"
#include "makefile/pattern.h"
#include "exec/launcher.h"
#include "host/end_run.h"
#include "host/instance.h"
#include "host/notify.h"
#include "host/output.h"
#include "makefile/expand.h"
#include "makefile/text.h"
#include "runtime/owned_text.h"

namespace tarvo {

const char* const SHELL_BUILTINS[SHELL_BUILTIN_COUNT] = {
    "break", "cd",  "chdir", "cls",   "copy",  "ctty", "date",   "dir",   "echo", "erase",
    "exit",  "for", "goto",  "if",    "md",    "mkdir", "pause", "rd",    "rem",  "rmdir",
    "ren",   "rename", "shift", "time", "type", "ver",  "verify", "vol"};

namespace {

thread_local LaunchFunction testing_launcher = nullptr;

// Applies the rule flags at the start of text; returns the text after them.
// They are read before expansion, so a macro value never acts as a flag. "*"
// is accepted and has no effect: every line is handed on whole, whatever its
// length, so there is no response-file marker for it to choose.
const char* take_rule_flags(const char* text, PreparedCommand& command) {
    const char* at = skip_white(text);
    for (;; ++at) {
        if (*at == '+') command.use_interpreter = true;
        else if (*at == '@') command.echo_line = false;
        else if (*at == '-') command.ignore_status = true;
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

[[noreturn]] void report_failure(const char* word, int status) {
    int length = std::snprintf(nullptr, 0, "%s --- errorlevel %d", word, status);
    OwnedText text(static_cast<char*>(alloc_or_die(static_cast<std::size_t>(length) + 1)));
    std::snprintf(text.text, static_cast<std::size_t>(length) + 1, "%s --- errorlevel %d", word, status);
    report_message(make_message(text.text, MESSAGE_COMMAND_FAILED, nullptr, -1));
    {
        DiagnosticText diagnostic;
        print_out("%s\n", text.text);
    }
    end_run((status & 0xFF) != 0 ? status : 255);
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

}  // namespace

void testing_use_launcher(LaunchFunction launch_function) { testing_launcher = launch_function; }

int is_listed(const char* word, const char* const* table, int count) {
    for (int i = 0; i < count; ++i)
        if (equal_folded(word, table[i])) return 1;
    return 0;
}

bool prepare_command(const char* text, PreparedCommand& command) {
    Options& options = run().options;
    if (options.question) {
        options.question_status = 1;
        return false;
    }
    const char* rest = skip_white(take_rule_flags(text, command));
    command.line.reset(expand_macros(rest));
    if (command.echo_line && !options.silent) print_out("%s\n", command.line.text);
    flush_output();
    char* word = skip_white(command.line.text);
    if (!options.execute || *word == '\0') return false;

    char* word_end = word;
    while (*word_end && !is_white(*word_end)) ++word_end;
    char ended_by = *word_end;
    command.word = word;
    command.arguments = word_end;
    if (ended_by) {
        *word_end = '\0';
        command.arguments = word_end + 1;
    }
    if (command.use_interpreter || wants_interpreter(word)) {
        // The interpreter gets the whole line, word and arguments as expanded;
        // the word alone names the line in a failure message.
        command.kind = CommandKind::interpreter;
        command.shown_word.reset(dup_string(word));
        *word_end = ended_by;
        static const char PREFIX[] = "/c ";
        std::size_t length = std::strlen(command.line.text);
        command.interpreter_text.reset(static_cast<char*>(alloc_or_die(sizeof PREFIX + length)));
        std::memcpy(command.interpreter_text.text, PREFIX, sizeof PREFIX - 1);
        std::memcpy(command.interpreter_text.text + sizeof PREFIX - 1, command.line.text, length + 1);
        command.word = command.shown_word.text;
    } else if (equal_folded(word, "del")) {
        command.kind = CommandKind::del;
    } else if (equal_folded(word, "set")) {
        command.kind = CommandKind::set;
    } else {
        command.kind = CommandKind::program;
    }
    return true;
}

const char* PreparedCommand::program() const {
    return kind == CommandKind::interpreter ? "command.com" : word;
}

char* PreparedCommand::program_arguments() {
    return kind == CommandKind::interpreter ? interpreter_text.text : arguments;
}

void run_builtin(PreparedCommand& command) {
    if (command.kind == CommandKind::del) delete_files(command.arguments);
    else set_variable(command.arguments);
}

int launch_command(PreparedCommand& command, const HostCallbacks& callbacks) {
    if (testing_launcher) return testing_launcher(command.program(), command.program_arguments(), callbacks);
    return launch_program(command.program(), command.program_arguments(), callbacks);
}

int launch_or_start_command(PreparedCommand& command, const HostCallbacks& callbacks, JobProgram& program) {
    if (testing_launcher) return testing_launcher(command.program(), command.program_arguments(), callbacks);
    return launch_or_start(command.program(), command.program_arguments(), callbacks, program);
}

// Interpreter lines are checked too, so a failing batch file or "+" line
// never passes as success.
void check_status(const PreparedCommand& command, int status) {
    if (status == -1) fatal_error("'%s' not found", command.program());
    if (status == 0 || command.ignore_status || run().options.ignore_errors) return;
    report_failure(command.word, status);
}

void execute_command(const char* text) {
    PreparedCommand command;
    if (!prepare_command(text, command)) return;
    if (command.kind == CommandKind::del || command.kind == CommandKind::set) {
        run_builtin(command);
        return;
    }
    int status = launch_command(command, run().live);
    // What follows every program and every command-interpreter line: the
    // cancel poll, then "not found", then the status.
    if (poll_host() != 0) {
        if (const CommandsInProgress* commands = run().exec.commands_in_progress) undo_cut_off(*commands, status);
        end_run(1);
    }
    check_status(command, status);
}

}  // namespace tarvo
