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

int launch(const char* program, char* arguments) {
    if (testing_launcher) return testing_launcher(program, arguments, run().live);
    return launch_program(program, arguments, run().live);
}

struct LineFlags {
    bool echo_line = true;
    bool ignore_status = false;
    bool use_interpreter = false;
};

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

[[noreturn]] void report_failure(const char* word, int status) {
    int length = std::snprintf(nullptr, 0, "%s --- errorlevel %d", word, status);
    OwnedText text(static_cast<char*>(alloc_or_die(static_cast<std::size_t>(length) + 1)));
    std::snprintf(text.text, static_cast<std::size_t>(length) + 1, "%s --- errorlevel %d", word, status);
    report_message(make_message(text.text, MESSAGE_COMMAND_FAILED, nullptr, -1));
    print_out("%s\n", text.text);
    end_run((status & 0xFF) != 0 ? status : 255);
}

// What follows every program and every command-interpreter line: the
// cancel poll, then "not found", then the status. Interpreter lines are
// checked too, so a failing batch file or "+" line never passes as success.
void check_outcome(const char* program, const char* word, int status, const LineFlags& flags) {
    if (poll_host() != 0) end_run(1);
    if (status == -1) fatal_error("'%s' not found", program);
    if (status == 0 || flags.ignore_status || run().options.ignore_errors) return;
    report_failure(word, status);
}

void run_through_interpreter(const char* line, const char* word, const LineFlags& flags) {
    static const char PREFIX[] = "/c ";
    std::size_t length = std::strlen(line);
    OwnedText text(static_cast<char*>(alloc_or_die(sizeof PREFIX + length)));
    std::memcpy(text.text, PREFIX, sizeof PREFIX - 1);
    std::memcpy(text.text + sizeof PREFIX - 1, line, length + 1);
    int status = launch("command.com", text.text);
    check_outcome("command.com", word, status, flags);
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

void execute_command(const char* text) {
    Options& options = run().options;
    if (options.question) {
        options.question_status = 1;
        return;
    }
    LineFlags flags;
    const char* rest = skip_white(take_rule_flags(text, flags));
    OwnedText line(expand_macros(rest));
    if (flags.echo_line && !options.silent) print_out("%s\n", line.text);
    flush_output();
    char* word = skip_white(line.text);
    if (!options.execute || *word == '\0') return;

    char* word_end = word;
    while (*word_end && !is_white(*word_end)) ++word_end;
    char* arguments = word_end;
    char ended_by = *word_end;
    if (ended_by) {
        *word_end = '\0';
        arguments = word_end + 1;
    }
    if (flags.use_interpreter || wants_interpreter(word)) {
        // The interpreter gets the whole line, word and arguments as expanded;
        // the word alone names the line in a failure message.
        OwnedText shown_word(dup_string(word));
        *word_end = ended_by;
        run_through_interpreter(line.text, shown_word.text, flags);
        return;
    }
    if (equal_folded(word, "del")) {
        delete_files(arguments);
        return;
    }
    if (equal_folded(word, "set")) {
        set_variable(arguments);
        return;
    }
    int status = launch(word, arguments);
    check_outcome(word, word, status, flags);
}

}  // namespace tarvo
