// How tarvo reports a diagnostic: on standard error, in the form editors,
// terminals and CI logs recognise, and never also on standard output.
//
//   makefile.tv:4: error: ')' expected           a reading error
//   note: ':=' is not part of this makefile ...  after it, for a habit of other makes
//   tarvo: error: don't know how to make 'x'     an error without a position
//   tarvo: *** [uncompr.o] cc --- errorlevel 1   a failed command and its target
//
// An argument error keeps the library's usage text in front of its line,
// but for a switch that does not exist, named in one line (unknown_switch.h).
// Under --json each diagnostic is one JSON object instead (json_message.h)
// and standard error holds nothing else of it.
//
// The target of a failed command is the last one target_fn named in a
// serial run; with several jobs, the failed job's from target_done_fn.
//
// The library tells of a diagnostic (message_fn) before it prints it
// (diagnostic_output_fn), and a failed job's target may come after both
// (target_done_fn), so a diagnostic is written once all it needs is known,
// and at the latest before the next output, the next diagnostic or the end
// of the run, so that a log of both streams keeps the order.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "tarvo/tarvo.h"

namespace tarvo_cli {

class DiagnosticReport {
public:
    using Writer = void (*)(const char* data, std::size_t size);
    // parallel: the run has more than one job. write: where the lines go.
    DiagnosticReport(bool json, bool parallel, Writer write)
        : json_(json), parallel_(parallel), write_(write) {}

    void message(const MessageRecord& record);
    void printed(const char* text);
    void target_started(const char* name);
    void target_done(const TarvoTargetEvent& event);
    // Before a piece of the build's output, and at the end of the run.
    void write_pending();

private:
    struct Diagnostic {
        std::string text;
        uint16_t kind = MESSAGE_ERROR;
        std::optional<std::string> file;
        int32_t line = -1;
        std::string printed;               // the library's text of it, CR LF
        std::optional<std::string> target;
        bool awaits_target = false;
    };
    struct FailedTarget {
        std::string name;
        int status;
    };

    bool complete(const Diagnostic& d) const;
    std::optional<std::string> claim_failed_target(std::optional<int> status);
    std::string human_lines(const Diagnostic& d) const;
    std::string json_line(const Diagnostic& d) const;

    bool json_;
    bool parallel_;
    Writer write_;
    std::optional<Diagnostic> pending_;
    std::string last_target_;
    // Failed targets the library reported before their diagnostic.
    std::deque<FailedTarget> failed_targets_;
};

// The report of the run, and the host functions that feed it. None of them
// lets an exception into the library: with no memory left, what could not
// be kept is not shown.
DiagnosticReport& diagnostic_report();
void use_diagnostic_report(bool json, bool parallel);
void on_message(const MessageRecord* record);
void on_diagnostic_piece(void* context, const char* text);
void on_target(const char* name);
void on_target_done(void* context, const TarvoTargetEvent* event);
// The output_fn of tarvo: a pending diagnostic first, then the piece.
void on_output(const char* text);

}  // namespace tarvo_cli
