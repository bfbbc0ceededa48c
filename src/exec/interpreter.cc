#include "exec/interpreter.h"

#include <cstdio>
#include <cstring>

#include "makefile/file_name.h"
#include "makefile/pattern.h"
#include "exec/job_program.h"
#include "exec/launcher.h"
#include "host/end_run.h"
#include "host/events.h"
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

int launch(const char* program, char* arguments) {
    run().exec.start_error = 0;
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

// What follows every program and every command-interpreter line: the
// cancel, then "not found", then the status. Interpreter lines are checked
// too, so a failing batch file or "+" line never passes as success.
LineEnd check_outcome(const char* program, const char* word, int status, int start_error, const LineFlags& flags) {
    if (stop_requested()) return {LineEnd::canceled, status};
    if (status == -1) fatal_error("'%s' not found", program);
    if (status == 0 || flags.ignore_status || run().options.ignore_errors) return {};
    return {LineEnd::failed, report_failure(word, status, start_error)};
}

int run_through_interpreter(const char* line) {
    static const char PREFIX[] = "/c ";
    std::size_t length = std::strlen(line);
    OwnedText text(static_cast<char*>(alloc_or_die(sizeof PREFIX + length)));
    std::memcpy(text.text, PREFIX, sizeof PREFIX - 1);
    std::memcpy(text.text + sizeof PREFIX - 1, line, length + 1);
    return launch("command.com", text.text);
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

namespace {

// A command line after expansion, its first word cut off in place.
struct ExpandedLine {
    explicit ExpandedLine(const char* rest) : line(expand_macros(rest)) {}
    // Cuts the first word; false when the line holds none.
    bool cut_word() {
        word = skip_white(line.text);
        if (*word == '\0') return false;
        word_end = word;
        while (*word_end && !is_white(*word_end)) ++word_end;
        ended_by = *word_end;
        arguments = word_end;
        if (ended_by) {
            *word_end = '\0';
            arguments = word_end + 1;
        }
        return true;
    }
    void join_word() { *word_end = ended_by; }

    OwnedText line;
    char* word = nullptr;
    char* word_end = nullptr;
    char ended_by = '\0';
    char* arguments = nullptr;
};

// Tools and separate programs both go to the launcher, which tells them
// apart itself; the extra lookup is made only for a host that is told.
int32_t how_it_runs(const char* word, const LineFlags& flags, bool tell_tools) {
    if (flags.use_interpreter || wants_interpreter(word)) return TARVO_RAN_INTERPRETER;
    if (equal_folded(word, "del") || equal_folded(word, "set")) return TARVO_RAN_BUILTIN;
    return tell_tools && is_in_process_tool(word) ? TARVO_RAN_TOOL : TARVO_RAN_PROGRAM;
}

// The host's two command events of one line. Nothing is done for a host
// that set no command function.
class CommandReport {
public:
    explicit CommandReport(const CommandSite* site) : site_(site), wanted_(wants_command_events()) {}
    bool wanted() const { return wanted_; }

    // The whole line after expansion, before its first word is cut off.
    void start(const char* command, int32_t how, int32_t carried_out) {
        if (!wanted_) return;
        command_.reset(dup_string(command));
        how_ = how;
        carried_out_ = carried_out;
        start_ = carried_out ? event_clock_ns() : 0;
        send(TARVO_COMMAND_STARTED, command_.text, 0, 0);
    }
    void finish(int32_t status) {
        if (!wanted_ || !command_.text) return;
        send(TARVO_COMMAND_FINISHED, command_.text, status, carried_out_ ? event_clock_ns() - start_ : 0);
        command_.reset(nullptr);
    }
    // A line that -n or -q only shows or counts: its text stays as it is
    // between the two events, so no copy is made.
    void shown(ExpandedLine& line, const LineFlags& flags) {
        if (!wanted_) return;
        how_ = how_it_runs(line.word, flags, true);
        carried_out_ = 0;
        line.join_word();
        send(TARVO_COMMAND_STARTED, line.word, 0, 0);
        send(TARVO_COMMAND_FINISHED, line.word, 0, 0);
    }

private:
    void send(int32_t phase, const char* command, int32_t status, int64_t wall_ns) {
        TarvoCommandEvent event{};
        event.size = sizeof event;
        event.phase = phase;
        event.target = site_ ? site_->target : nullptr;
        event.command = command;
        event.file = site_ ? site_->where.file : nullptr;
        event.line = site_ && site_->where.file ? site_->where.line : -1;
        event.how = how_;
        event.status = status;
        event.wall_ns = wall_ns;
        event.carried_out = carried_out_;
        event.slot = site_ ? site_->slot : 0;
        report_command(event);
    }

    const CommandSite* site_;
    bool wanted_;
    OwnedText command_{nullptr};
    int32_t how_ = TARVO_RAN_PROGRAM;
    int32_t carried_out_ = 1;
    int64_t start_ = 0;
};

// Runs the cut line; gives the status the outcome is judged by.
int run_line(ExpandedLine& line, int32_t how) {
    switch (how) {
    case TARVO_RAN_INTERPRETER:
        // The interpreter gets the whole line, word and arguments as expanded.
        line.join_word();
        return run_through_interpreter(line.line.text);
    case TARVO_RAN_BUILTIN:
        if (equal_folded(line.word, "del")) delete_files(line.arguments);
        else set_variable(line.arguments);
        return 0;
    default:
        return launch(line.word, line.arguments);
    }
}

}  // namespace

LineEnd execute_command(const char* text, const CommandSite* site) {
    // A line not started is a line not finished.
    if (cancel_requested()) return {LineEnd::canceled, -1};
    Options& options = run().options;
    CommandReport report(site);
    CommandPlace place{};
    if (site) place = {site->target, site->slot, site->where.file, site->where.file ? site->where.line : -1};
    CommandPlaceScope in_place(site ? &place : nullptr);
    LineFlags flags;
    const char* rest = skip_white(take_rule_flags(text, flags));
    if (options.question) {
        options.question_status = 1;
        if (!report.wanted()) return {};
        ExpandedLine counted(rest);
        if (counted.cut_word()) report.shown(counted, flags);
        return {};
    }
    ExpandedLine line(rest);
    if (flags.echo_line && !options.silent) print_out("%s\n", line.line.text);
    flush_output();
    if (!line.cut_word()) return {};
    if (!options.execute) {
        report.shown(line, flags);
        return {};
    }
    carry_out_next();
    int32_t how = how_it_runs(line.word, flags, report.wanted());
    if (report.wanted()) {
        line.join_word();
        report.start(line.word, how, 1);
        *line.word_end = '\0';
    }
    // The word alone names the line in a failure message; the interpreter
    // is handed the whole line, so there the word is kept apart.
    OwnedText kept_word(how == TARVO_RAN_INTERPRETER ? dup_string(line.word) : nullptr);
    const char* word = kept_word.text ? kept_word.text : line.word;
    int status = 0;
    try {
        status = run_line(line, how);
    } catch (const RunEnded& ended) {
        report.finish(ended.status);
        throw;
    } catch (...) {
        report.finish(1);
        throw;
    }
    report.finish(status);
    if (how == TARVO_RAN_BUILTIN) return {};
    return check_outcome(how == TARVO_RAN_INTERPRETER ? "command.com" : word, word, status, run().exec.start_error,
                         flags);
}

bool prepare_command(const char* text, PreparedCommand& command) {
    Options& options = run().options;
    if (options.question) {
        options.question_status = 1;
        return false;
    }
    LineFlags flags;
    const char* rest = skip_white(take_rule_flags(text, flags));
    command.echo_line = flags.echo_line;
    command.ignore_status = flags.ignore_status;
    command.use_interpreter = flags.use_interpreter;
    command.line.reset(expand_macros(rest));
    if (command.echo_line && !options.silent) print_out("%s\n", command.line.text);
    flush_output();
    char* word = skip_white(command.line.text);
    if (!options.execute || *word == '\0') return false;
    carry_out_next();
    if (wants_command_events()) command.whole.reset(dup_string(word));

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

int launch_or_start_command(PreparedCommand& command, const HostCallbacks& callbacks, JobProgram& program) {
    if (testing_launcher) return testing_launcher(command.program(), command.program_arguments(), callbacks);
    run().exec.start_error = 0;
    int status = launch_or_start(command.program(), command.program_arguments(), callbacks, program);
    // Taken at once: another job's start may fail before this line's
    // outcome is checked.
    command.start_error = run().exec.start_error;
    return status;
}

void check_status(const PreparedCommand& command, int status) {
    if (status == -1) fatal_error("'%s' not found", command.program());
    if (status == 0 || command.ignore_status || run().options.ignore_errors) return;
    end_run(report_failure(command.word, status, command.start_error));
}

}  // namespace tarvo
