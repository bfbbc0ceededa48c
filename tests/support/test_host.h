// A host for tests: its callbacks record everything the library hands over.
// Each thread has its own active host, so tests on several threads (and runs
// started from inside a callback) each record their own.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "tarvo/tarvo.h"

namespace tarvo_test {

struct RecordedMessage {
    uint16_t tag;
    std::string text;
    uint16_t kind;
    bool has_file;
    std::string file_name;
    int32_t line;
    uint16_t reserved1;
    uint16_t reserved2;
};

struct RecordedActivity {
    std::string activity_name;
    const void* tool_info;
    std::string identification;
    uint16_t tool_value;
};

// The run-options events, copied. A text the library passed as NULL is
// recorded as "(null)" so that a test can tell it from "".
struct RecordedVisit {
    std::string target;
    int32_t made;
    int32_t reason;
    std::string newer;
    std::string rule_file;
    int32_t rule_line;
    int32_t carried_out;
    std::string dependencies;
    std::string source;
    int32_t first_visit;
    std::string recorded;
};

struct RecordedCommand {
    int32_t phase;
    std::string target;
    std::string command;
    std::string file;
    int32_t line;
    int32_t how;
    int32_t status;
    int64_t wall_ns;
    int32_t carried_out;
    int32_t slot;
};

struct RecordedTargetDone {
    std::string target;
    int32_t status;
    int64_t wall_ns;
    int32_t carried_out;
    int32_t slot;
    int32_t cut_off;
};

struct RecordedProblem {
    int32_t kind;
    std::string text;
    std::string file;
    int32_t line;
    int32_t status;
    std::string target;
    int32_t slot;
    int32_t reserved;
    std::string reason;
};

// One output_stream_fn call.
struct RecordedStreamPiece {
    int32_t stream;
    std::string text;
    bool operator==(const RecordedStreamPiece&) const = default;
};
// For the messages of failed expectations.
void PrintTo(const RecordedStreamPiece& piece, std::ostream* out);

struct RecordedRule {
    int32_t kind;
    std::string name;
    std::string file;
    int32_t line;
};

class TestHost {
public:
    TestHost();
    ~TestHost();

    // The record handed to TARVO_ENTRY; tests may change its fields.
    HostCallbacks callbacks{};
    // When set, runs go through tarvo_run with these options; else TARVO_ENTRY.
    const TarvoRunOptions* run_options = nullptr;

    // Runs TARVO_ENTRY with "tarvo" as argv[0] followed by args.
    int run(std::vector<std::string> args);
    int run(std::initializer_list<const char*> args);

    std::string output;                 // all pieces joined
    // Each diagnostic_output_fn call, and all of them joined.
    std::vector<std::string> diagnostic_pieces;
    std::string diagnostic_output;
    std::vector<std::string> pieces;    // each output_fn call
    std::vector<RecordedMessage> messages;
    std::vector<std::string> targets;
    std::vector<RecordedActivity> activities;
    std::vector<std::pair<std::string, uint16_t>> files;
    std::vector<RecordedVisit> visits;
    std::vector<RecordedCommand> commands;
    std::vector<RecordedTargetDone> targets_done;
    std::vector<RecordedRule> rules;
    std::vector<RecordedProblem> problems;
    // Every event in the order it came: "visit NAME", "start NAME: TEXT",
    // "finish NAME: STATUS", "done NAME: STATUS", "problem NAME: TEXT".
    std::vector<std::string> event_log;

    // Runs go through tarvo_run with every event function set, recording
    // here; the record itself stays open to changes (always_make, ...).
    TarvoRunOptions& record_events();
    // The same with rule_fn set as well: a listing run.
    TarvoRunOptions& record_rules();
    // The same with problem_fn set as well, which message_fn then gives way to.
    TarvoRunOptions& record_problems();
    // Sets the variants with context (output_stream_fn, target_start_fn,
    // progress_poll_fn, activity_event_fn) in the options, recording below,
    // and keeps what record_events and the like set; runs go through tarvo_run.
    TarvoRunOptions& record_variants();
    // What the variants were handed. A stream piece is added to output too,
    // but not to pieces, which holds output_fn's calls alone; the event log
    // gets "target NAME" and "output STREAM: TEXT".
    std::vector<RecordedStreamPiece> stream_pieces;
    std::vector<std::string> targets_started;
    std::vector<RecordedActivity> activity_events;
    int variant_polls = 0;
    // Answers progress_poll_fn: given its poll's number (1-based), nonzero cancels.
    std::function<int32_t(int)> variant_poll_answer;
    // Variant calls whose context was not this host.
    int wrong_contexts = 0;
    // The stream pieces of one stream joined, CR LF turned into LF.
    std::string stream_text(int32_t stream) const;
    int polls = 0;
    // Answers progress_fn: given the poll's number (1-based), nonzero cancels.
    std::function<int16_t(int)> progress_answer;
    // Called from inside output_fn with each piece, when set.
    std::function<void(const std::string&)> on_piece;

    // Output with CR LF turned into LF.
    std::string text() const;
    void clear();

    static TestHost* active();

private:
    TarvoRunOptions recording_options_{};

public:

    // Makes the host the thread's active one for its lifetime, for code that
    // calls the callbacks without going through run().
    class Activation {
    public:
        explicit Activation(TestHost& host);
        ~Activation();
        Activation(const Activation&) = delete;
        Activation& operator=(const Activation&) = delete;

    private:
        TestHost* outer_;
    };
};

// A diagnostic_output_fn that records into the thread's active host (the
// context is not used).
void record_diagnostic_output(void* context, const char* text);

// The usage text as the host receives it (CR LF line ends).
std::string usage_text_crlf();
std::string to_crlf(const std::string& text);

}  // namespace tarvo_test
