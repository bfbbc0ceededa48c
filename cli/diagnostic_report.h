// How tarvo reports a diagnostic: on standard error, in the form editors,
// terminals and CI logs recognise, and never also on standard output.
//
//   makefile.tv:4: error: ')' expected           a reading error
//   note: ':=' is not part of this makefile ...  after it, for a habit of other makes
//   tarvo: error: don't know how to make 'x'     an error without a position
//   makefile.tv:9: *** [uncompr.o] cc --- errorlevel 1
//                                                a failed command: its line and target
//   makefile.tv:9: *** [uncompr.o] cannot start './gen': permission denied
//                                                a program that could not start
//
// An argument error keeps the library's usage text in front of its line,
// but for a switch that does not exist, named in one line (unknown_switch.h).
// Under --json each diagnostic is one JSON object instead (json_message.h)
// and standard error holds nothing else of it.
//
// The library's own line after a keep-going run with failures,
// "tarvo: targets not made because of errors: ...", is printed text of no
// diagnostic: it goes to standard error as it is (under --json to standard
// output, as GNU make's own lines would).
//
// The library tells of a diagnostic (problem_fn), with its place and target,
// before it prints it (diagnostic_output_fn), so a diagnostic is written
// once all it needs is known (an argument error's usage text comes after the
// event), and at the latest before the next output, the next diagnostic or
// the end of the run, so that a log of both streams keeps the order.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "tarvo/tarvo.h"

namespace tarvo_cli {

class DiagnosticReport {
public:
    using Writer = void (*)(const char* data, std::size_t size);
    // write: where the lines go; directory: where the build runs, relative to
    // where tarvo started ("" there), for the makefile line a note quotes.
    DiagnosticReport(bool json, Writer write, std::string directory = "")
        : json_(json), write_(write), directory_(std::move(directory)) {}

    void problem(const TarvoProblemEvent& event);
    // A piece of the library's diagnostic text: kept for the diagnostic
    // told last, or, for a line of the library's own, written.
    void printed(const char* text);
    // Before a piece of the build's output, and at the end of the run.
    void write_pending();

private:
    // The event, copied: the library's texts live only during its call.
    struct Diagnostic {
        int32_t kind = MESSAGE_ERROR;
        std::string text;
        std::optional<std::string> file;
        int32_t line = -1;
        int32_t status = 1;
        std::optional<std::string> target;
        std::optional<std::string> reason;
        std::string printed;  // the library's text of it, CR LF
    };

    bool complete(const Diagnostic& d) const;
    std::string human_lines(const Diagnostic& d) const;
    std::string json_line(const Diagnostic& d) const;

    bool json_;
    Writer write_;
    std::string directory_;
    std::optional<Diagnostic> pending_;
    bool own_line_ = false;  // the pieces of a line of the library's own go on
};

// The report of the run, and the host functions that feed it. None of them
// lets an exception into the library: with no memory left, what could not
// be kept is not shown.
DiagnosticReport& diagnostic_report();
void use_diagnostic_report(bool json, const std::string& directory);
void on_problem(void* context, const TarvoProblemEvent* event);
void on_diagnostic_piece(void* context, const char* text);
// The output_fn of tarvo: a pending diagnostic first, then the piece.
void on_output(const char* text);
// The output_stream_fn of tarvo: as on_output, but what a program wrote to
// its standard error goes to tarvo's (never under --json, whose standard
// error holds JSON lines alone: tarvo takes no streams apart there).
void on_output_stream(void* context, int32_t stream, const char* text);

}  // namespace tarvo_cli
