#include "diagnostic_report.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "console_output.h"
#include "dialect_note.h"
#include "directory_option.h"
#include "json_message.h"
#include "unknown_switch.h"

namespace tarvo_cli {
namespace {

std::string without_one_line_feed(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::string lf_line_ends(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

// An argument error: the library prints the usage text before its message.
// Only these messages end with a line feed of their own.
bool is_argument_error(const std::string& text, int32_t kind, bool has_file) {
    return kind == MESSAGE_ERROR && !has_file && !text.empty() && text.back() == '\n';
}

// The program a failed command's text "NAME --- errorlevel STATUS" names.
std::string failed_program(const std::string& text) {
    std::size_t at = text.rfind(" --- errorlevel ");
    return at == std::string::npos ? text : text.substr(0, at);
}

std::optional<std::string> copied(const char* text) {
    if (!text) return std::nullopt;
    return std::string(text);
}

std::unique_ptr<DiagnosticReport> report;

template <typename F>
void guarded(F&& f) {
    try {
        f();
    } catch (...) {
    }
}

}  // namespace

void DiagnosticReport::problem(const TarvoProblemEvent& event) {
    write_pending();
    Diagnostic d;
    d.kind = event.kind;
    d.text = event.text ? event.text : "";
    d.file = copied(event.file);
    d.line = event.line;
    d.status = event.status;
    d.target = copied(event.target);
    d.reason = copied(event.reason);
    pending_ = std::move(d);
    if (complete(*pending_)) write_pending();
}

void DiagnosticReport::printed(const char* text) {
    if (pending_) {
        pending_->printed += text;
        return;
    }
    // The printed form of every diagnostic is replaced by tarvo's, which
    // was written when it was told; only the library's own line begins so.
    if (!own_line_ && std::strncmp(text, "tarvo: ", 7) != 0) return;
    std::size_t length = std::strlen(text);
    own_line_ = length == 0 || text[length - 1] != '\n';
    if (json_) {
        print_piece(text);
        return;
    }
    std::string lines = lf_line_ends(text);
    write_(lines.data(), lines.size());
}

// Whether all that is written of the diagnostic is known already: the usage
// text of an argument error comes after the event.
bool DiagnosticReport::complete(const Diagnostic& d) const {
    return json_ || !is_argument_error(d.text, d.kind, d.file.has_value());
}

std::string DiagnosticReport::human_lines(const Diagnostic& d) const {
    std::string text = without_one_line_feed(d.text);
    std::string place = d.file ? *d.file + ":" + std::to_string(d.line) + ": " : "tarvo: ";
    if (d.kind == MESSAGE_COMMAND_FAILED) {
        // The reason a program could not start says more than its status.
        if (d.reason) text = "cannot start '" + failed_program(text) + "': " + *d.reason;
        return place + "*** " + (d.target ? "[" + *d.target + "] " : "") + text + "\n";
    }
    if (d.file) {
        std::string lines = place + "error: " + text + "\n";
        // "-" is the standard input, which makefile_line leaves alone.
        std::string file = *d.file == "-" ? *d.file : in_directory(directory_, *d.file);
        if (auto line = makefile_line(file, d.line)) lines += dialect_note(*line);
        return lines;
    }
    std::string lines;
    if (is_argument_error(d.text, d.kind, false)) {
        if (auto line = unknown_switch_line(d.text, std::getenv("MAKEFLAGS"))) return *line;
        std::string printed = lf_line_ends(d.printed);
        std::size_t end = printed.find("\nCommand error: ");
        if (end != std::string::npos) lines = printed.substr(0, end + 1);
    }
    return lines + place + "error: " + text + "\n";
}

std::string DiagnosticReport::json_line(const Diagnostic& d) const {
    TarvoProblemEvent event{};
    event.size = sizeof event;
    event.kind = d.kind;
    event.text = d.text.c_str();
    event.file = d.file ? d.file->c_str() : nullptr;
    event.line = d.line;
    event.status = d.status;
    event.target = d.target ? d.target->c_str() : nullptr;
    event.reason = d.reason ? d.reason->c_str() : nullptr;
    return problem_json(event);
}

void DiagnosticReport::write_pending() {
    if (!pending_) return;
    Diagnostic d = std::move(*pending_);
    pending_.reset();
    std::string lines = json_ ? json_line(d) : human_lines(d);
    write_(lines.data(), lines.size());
}

DiagnosticReport& diagnostic_report() { return *report; }

void use_diagnostic_report(bool json, const std::string& directory) {
    report = std::make_unique<DiagnosticReport>(json, write_error, directory);
}

// Without memory for the report, the message is still shown, in the plain
// form that needs none.
void write_unkept(const TarvoProblemEvent& event) {
    static const char PREFIX[] = "tarvo: error: ";
    const char* text = event.text ? event.text : "";
    std::size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '\n') --length;
    write_error(PREFIX, sizeof PREFIX - 1);
    write_error(text, length);
    write_error("\n", 1);
}

void on_problem(void*, const TarvoProblemEvent* event) {
    if (!event) return;
    try {
        report->problem(*event);
    } catch (...) {
        write_unkept(*event);
    }
}

void on_diagnostic_piece(void*, const char* text) {
    guarded([&] { report->printed(text); });
}

void on_output(const char* text) {
    guarded([] { report->write_pending(); });
    print_piece(text);
}

void on_output_stream(void*, int32_t stream, const char* text) {
    guarded([] { report->write_pending(); });
    if (stream == TARVO_STREAM_STDERR) print_piece_to_stderr(text);
    else print_piece(text);
}

}  // namespace tarvo_cli
