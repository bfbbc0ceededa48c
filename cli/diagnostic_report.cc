#include "diagnostic_report.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "console_output.h"
#include "dialect_note.h"
#include "json_message.h"
#include "unknown_switch.h"

namespace tarvo_cli {
namespace {

// Failed targets waiting for their diagnostic; a run that ignores failures
// (-i) reports some that never get one, and they must not pile up.
const std::size_t KEPT_FAILED_TARGETS = 64;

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
bool is_argument_error(const std::string& text, uint16_t kind, bool has_file) {
    return kind == MESSAGE_ERROR && !has_file && !text.empty() && text.back() == '\n';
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

void DiagnosticReport::message(const MessageRecord& record) {
    write_pending();
    Diagnostic d;
    d.text = record.text ? record.text : "";
    d.kind = record.kind;
    if (record.file_name) d.file = record.file_name;
    d.line = record.line;
    if (d.kind == MESSAGE_COMMAND_FAILED && parallel_) {
        d.target = claim_failed_target(failed_command_status(record.text));
        d.awaits_target = !d.target;
    }
    pending_ = std::move(d);
    if (complete(*pending_)) write_pending();
}

void DiagnosticReport::printed(const char* text) {
    if (pending_) pending_->printed += text;
}

void DiagnosticReport::target_started(const char* name) { last_target_ = name ? name : ""; }

void DiagnosticReport::target_done(const TarvoTargetEvent& event) {
    if (!parallel_ || event.status == 0 || !event.target) return;
    if (pending_ && pending_->awaits_target) {
        pending_->target = event.target;
        pending_->awaits_target = false;
        if (complete(*pending_)) write_pending();
        return;
    }
    if (failed_targets_.size() == KEPT_FAILED_TARGETS) failed_targets_.pop_front();
    failed_targets_.push_back({event.target, event.status});
}

// The oldest failed target of the same status, else the oldest one.
std::optional<std::string> DiagnosticReport::claim_failed_target(std::optional<int> status) {
    if (failed_targets_.empty()) return std::nullopt;
    auto chosen = failed_targets_.begin();
    for (auto it = failed_targets_.begin(); it != failed_targets_.end(); ++it)
        if (status && it->status == *status) {
            chosen = it;
            break;
        }
    std::string name = chosen->name;
    failed_targets_.erase(chosen);
    return name;
}

// Whether all that is written of the diagnostic is known already: the usage
// text of an argument error comes after the message, and so may the target of
// a failed job.
bool DiagnosticReport::complete(const Diagnostic& d) const {
    if (d.awaits_target) return false;
    return json_ || !is_argument_error(d.text, d.kind, d.file.has_value());
}

std::string DiagnosticReport::human_lines(const Diagnostic& d) const {
    std::string text = without_one_line_feed(d.text);
    if (d.kind == MESSAGE_COMMAND_FAILED) {
        std::string target = d.target ? *d.target : last_target_;
        return "tarvo: *** " + (target.empty() ? "" : "[" + target + "] ") + text + "\n";
    }
    if (d.file) {
        std::string lines = *d.file + ":" + std::to_string(d.line) + ": error: " + text + "\n";
        if (auto line = makefile_line(*d.file, d.line)) lines += dialect_note(*line);
        return lines;
    }
    std::string lines;
    if (is_argument_error(d.text, d.kind, false)) {
        if (auto line = unknown_switch_line(d.text, std::getenv("MAKEFLAGS"))) return *line;
        std::string printed = lf_line_ends(d.printed);
        std::size_t end = printed.find("\nCommand error: ");
        if (end != std::string::npos) lines = printed.substr(0, end + 1);
    }
    return lines + "tarvo: error: " + text + "\n";
}

std::string DiagnosticReport::json_line(const Diagnostic& d) const {
    MessageRecord record{};
    record.tag = 1;
    record.text = d.text.c_str();
    record.kind = d.kind;
    record.file_name = d.file ? d.file->c_str() : nullptr;
    record.line = d.line;
    std::optional<std::string> target = d.target;
    if (d.kind == MESSAGE_COMMAND_FAILED && !target && !last_target_.empty()) target = last_target_;
    return message_json(record, target ? target->c_str() : nullptr);
}

void DiagnosticReport::write_pending() {
    if (!pending_) return;
    Diagnostic d = std::move(*pending_);
    pending_.reset();
    std::string lines = json_ ? json_line(d) : human_lines(d);
    write_(lines.data(), lines.size());
}

DiagnosticReport& diagnostic_report() { return *report; }

void use_diagnostic_report(bool json, bool parallel) {
    report = std::make_unique<DiagnosticReport>(json, parallel, write_error);
}

// Without memory for the report, the message is still shown, in the plain
// form that needs none.
void write_unkept(const MessageRecord& record) {
    static const char PREFIX[] = "tarvo: error: ";
    const char* text = record.text ? record.text : "";
    std::size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '\n') --length;
    write_error(PREFIX, sizeof PREFIX - 1);
    write_error(text, length);
    write_error("\n", 1);
}

void on_message(const MessageRecord* record) {
    if (!record) return;
    try {
        report->message(*record);
    } catch (...) {
        write_unkept(*record);
    }
}

void on_diagnostic_piece(void*, const char* text) {
    guarded([&] { report->printed(text); });
}

void on_target(const char* name) {
    guarded([&] { report->target_started(name); });
}

void on_target_done(void*, const TarvoTargetEvent* event) {
    if (event) guarded([&] { report->target_done(*event); });
}

void on_output(const char* text) {
    guarded([] { report->write_pending(); });
    print_piece(text);
}

}  // namespace tarvo_cli
