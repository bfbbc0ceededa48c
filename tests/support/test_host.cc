/*
 * Runs the library inside the test process and records what it reports through its callbacks.
 * run() makes the host the thread's active one, builds a writable argument vector and calls
 * TARVO_ENTRY, or tarvo_run when there are options. The callbacks of the host record get no
 * context and find their host through active_host; those set in the run options get the host as
 * their context. Besides the separate lists, several of the latter add a line to event_log, which
 * shows the order of events across kinds. The record_ methods choose which of these callbacks a
 * run gets.
 */
#include "support/test_host.h"

#include <cstdlib>

namespace tarvo_test {

namespace {
// One pointer per thread, so hosts on different threads do not mix. While it is null, the
// callbacks that depend on it record nothing.
thread_local TestHost* active_host = nullptr;

int16_t on_progress(int32_t value) {
    TestHost* h = TestHost::active();
    // Only the value -1 counts as a poll; other values are answered with 0 and leave the count
    // alone.
    if (!h || value != -1) return 0;
    ++h->polls;
    // The count is raised first, so progress_answer sees 1 at the first poll and can, for example,
    // stop a run at the third.
    return h->progress_answer ? h->progress_answer(h->polls) : 0;
}
void on_output(const char* text) {
    TestHost* h = TestHost::active();
    if (!h) return;
    h->output += text;
    h->pieces.emplace_back(text);
    if (h->on_piece) h->on_piece(text);
}
void on_message(const MessageRecord* r) {
    TestHost* h = TestHost::active();
    if (!h) return;
    // Whether a file name was given is kept apart from the name, since a null name and an empty
    // one are both stored as "".
    h->messages.push_back({r->tag, r->text ? r->text : "", r->kind, r->file_name != nullptr,
                           r->file_name ? r->file_name : "", r->line, r->reserved1, r->reserved2});
}
void on_target(const char* name) {
    if (TestHost* h = TestHost::active()) h->targets.emplace_back(name);
}
void on_file(const char* name, uint16_t value) {
    if (TestHost* h = TestHost::active()) h->files.emplace_back(name ? name : "", value);
}
void on_activity(const ActivityRecord* r) {
    TestHost* h = TestHost::active();
    if (!h) return;
    h->activities.push_back({r->activity_name ? r->activity_name : "", r->tool_info,
                             r->identification ? r->identification : "", r->tool_value});
}
// Building a std::string from null is undefined, and "(null)" keeps a missing text distinct from
// an empty one in the records.
std::string copied(const char* text) { return text ? text : "(null)"; }

void on_visit(void* context, const TarvoVisitEvent* e) {
    // The host comes from the context and not from active_host, so this records even on a thread
    // that has no active host.
    auto* h = static_cast<TestHost*>(context);
    h->visits.push_back({copied(e->target), e->made, e->reason, copied(e->newer), copied(e->rule_file),
                         e->rule_line, e->carried_out, copied(e->dependencies), copied(e->source),
                         e->first_visit, copied(e->recorded)});
    h->event_log.push_back("visit " + copied(e->target));
}
void on_command(void* context, const TarvoCommandEvent* e) {
    auto* h = static_cast<TestHost*>(context);
    h->commands.push_back({e->phase, copied(e->target), copied(e->command), copied(e->file), e->line,
                           e->how, e->status, e->wall_ns, e->carried_out, e->slot});
    // Any phase other than TARVO_COMMAND_STARTED is logged as a finish, with the status in place
    // of the command.
    if (e->phase == TARVO_COMMAND_STARTED)
        h->event_log.push_back("start " + copied(e->target) + ": " + copied(e->command));
    else
        h->event_log.push_back("finish " + copied(e->target) + ": " + std::to_string(e->status));
}
void on_target_done(void* context, const TarvoTargetEvent* e) {
    auto* h = static_cast<TestHost*>(context);
    h->targets_done.push_back({copied(e->target), e->status, e->wall_ns, e->carried_out, e->slot, e->cut_off});
    h->event_log.push_back("done " + copied(e->target) + ": " + std::to_string(e->status));
}
void on_problem(void* context, const TarvoProblemEvent* e) {
    auto* h = static_cast<TestHost*>(context);
    h->problems.push_back({e->kind, copied(e->text), copied(e->file), e->line, e->status, copied(e->target), e->slot,
                           e->reserved, copied(e->reason)});
    h->event_log.push_back("problem " + copied(e->target) + ": " + copied(e->text));
}
// The variants record into the thread's active host, and count a context
// that is not that host.
TestHost* host_of(void* context) {
    TestHost* h = TestHost::active();
    // A wrong context is only counted; the event is still recorded, so a test has to check
    // wrong_contexts itself.
    if (h && context != h) ++h->wrong_contexts;
    return h;
}
void on_output_stream(void* context, int32_t stream, const char* text) {
    TestHost* h = host_of(context);
    if (!h) return;
    // Text from either output callback ends up in output, so text() works for both, but pieces is
    // filled by on_output alone and stream_pieces here.
    h->output += text;
    h->stream_pieces.push_back({stream, text});
    h->event_log.push_back("output " + std::to_string(stream) + ": " + text);
    if (h->on_piece) h->on_piece(text);
}
void on_target_start(void* context, const char* name) {
    TestHost* h = host_of(context);
    if (!h) return;
    h->targets_started.emplace_back(name);
    h->event_log.push_back("target " + copied(name));
}
int32_t on_progress_poll(void* context, int32_t value) {
    TestHost* h = host_of(context);
    if (!h || value != -1) return 0;
    ++h->variant_polls;
    return h->variant_poll_answer ? h->variant_poll_answer(h->variant_polls) : 0;
}
void on_activity_event(void* context, const ActivityRecord* r) {
    TestHost* h = host_of(context);
    if (!h) return;
    h->activity_events.push_back({r->activity_name ? r->activity_name : "", r->tool_info,
                                  r->identification ? r->identification : "", r->tool_value});
}
void on_rule(void* context, const TarvoRuleEvent* e) {
    static_cast<TestHost*>(context)->rules.push_back({e->kind, copied(e->name), copied(e->file), e->line});
}
}  // namespace

TarvoRunOptions& TestHost::record_events() {
    // The options start over at each call, so a test changes them through the returned reference
    // afterwards. The context is this object's address, so the host must stay in place while the
    // options are in use.
    tarvo_run_options_init(&recording_options_);
    recording_options_.context = this;
    recording_options_.visit_fn = on_visit;
    recording_options_.command_fn = on_command;
    recording_options_.target_done_fn = on_target_done;
    run_options = &recording_options_;
    return recording_options_;
}

TarvoRunOptions& TestHost::record_rules() {
    // record_events() runs first because it initializes the options again; a rule_fn set before it
    // would not be kept.
    record_events().rule_fn = on_rule;
    return recording_options_;
}

TarvoRunOptions& TestHost::record_problems() {
    record_events().problem_fn = on_problem;
    return recording_options_;
}

TarvoRunOptions& TestHost::record_variants() {
    // Options already being recorded into are kept, so record_events() followed by
    // record_variants() gives both sets of callbacks. In the reverse order record_events() starts
    // the options over.
    if (run_options != &recording_options_) {
        tarvo_run_options_init(&recording_options_);
        run_options = &recording_options_;
    }
    recording_options_.context = this;
    recording_options_.output_stream_fn = on_output_stream;
    recording_options_.target_start_fn = on_target_start;
    recording_options_.progress_poll_fn = on_progress_poll;
    recording_options_.activity_event_fn = on_activity_event;
    return recording_options_;
}

std::string TestHost::stream_text(int32_t stream) const {
    std::string joined;
    for (const RecordedStreamPiece& p : stream_pieces)
        if (p.stream == stream) joined += p.text;
    // The pieces are joined before "\r\n" becomes "\n", so a pair split between them is found too:
    // "a\r" and "\nb" give "a\nb". A '\r' without '\n' after it stays.
    std::string out;
    for (std::size_t i = 0; i < joined.size(); ++i)
        if (!(joined[i] == '\r' && i + 1 < joined.size() && joined[i + 1] == '\n')) out += joined[i];
    return out;
}

// GoogleTest calls this to print a piece in a failed comparison; line ends are written as escapes
// so that a difference in them can be seen.
void PrintTo(const RecordedStreamPiece& piece, std::ostream* out) {
    *out << "{" << piece.stream << ", \"";
    for (char c : piece.text) {
        if (c == '\r') *out << "\\r";
        else if (c == '\n') *out << "\\n";
        else *out << c;
    }
    *out << "\"}";
}

void record_diagnostic_output(void*, const char* text) {
    // The context is ignored, so the text goes to whichever host is active on the calling thread.
    TestHost* h = TestHost::active();
    if (!h) return;
    h->diagnostic_output += text;
    h->diagnostic_pieces.emplace_back(text);
}

TestHost::TestHost() {
    callbacks.version = HOST_RECORD_VERSION;
    callbacks.progress_fn = on_progress;
    callbacks.output_fn = on_output;
    callbacks.message_fn = on_message;
    callbacks.target_fn = on_target;
    callbacks.file_fn = on_file;
    callbacks.activity_fn = on_activity;
}

TestHost::~TestHost() {
    // A host destroyed while active must not leave its address behind for later callbacks.
    if (active_host == this) active_host = nullptr;
}

TestHost* TestHost::active() { return active_host; }

// outer_ takes the old pointer before the body replaces it, so nested activations restore one
// another when they end in reverse order.
TestHost::Activation::Activation(TestHost& host) : outer_(active_host) { active_host = &host; }
TestHost::Activation::~Activation() { active_host = outer_; }

int TestHost::run(std::vector<std::string> args) {
    args.insert(args.begin(), "tarvo");
    // Writable copies: the library may overwrite the '=' of a definition.
    std::vector<std::vector<char>> storage;
    std::vector<char*> argv;
    for (const std::string& a : args) {
        storage.emplace_back(a.begin(), a.end());
        storage.back().push_back('\0');
    }
    // The pointers are taken in a second loop, once storage has stopped growing.
    for (auto& s : storage) argv.push_back(s.data());
    // argv ends with a null pointer as main's does; the count passed on comes from args and leaves
    // it out.
    argv.push_back(nullptr);
    // Kept so that a run started from within another host's run gives that host back afterwards.
    TestHost* outer = active_host;
    active_host = this;
    // TARVO_TEST_JOBS=N sends every run without options of its own through
    // tarvo_run with N jobs, so the whole suite checks that such runs behave
    // as TARVO_ENTRY's.
    TarvoRunOptions from_environment = TARVO_RUN_OPTIONS_INIT;
    const TarvoRunOptions* options = run_options;
    // Options set on the host win over the variable, which is then ignored.
    if (const char* jobs = std::getenv("TARVO_TEST_JOBS"); jobs && !options) {
        from_environment.jobs = std::atoi(jobs);
        options = &from_environment;
    }
    int status = options ? tarvo_run(static_cast<int>(args.size()), argv.data(), &callbacks, options)
                         : TARVO_ENTRY(static_cast<int>(args.size()), argv.data(), &callbacks);
    active_host = outer;
    return status;
}

int TestHost::run(std::initializer_list<const char*> args) {
    return run(std::vector<std::string>(args.begin(), args.end()));
}

std::string TestHost::text() const {
    std::string out;
    for (std::size_t i = 0; i < output.size(); ++i) {
        // Only the '\r' of a "\r\n" pair is dropped: "a\r\nb\r" becomes "a\nb\r".
        if (output[i] == '\r' && i + 1 < output.size() && output[i + 1] == '\n') continue;
        out += output[i];
    }
    return out;
}

void TestHost::clear() {
    // Only what was recorded is reset. The callbacks, the run options and hooks such as on_piece
    // stay, so the same host can run again with the same setup.
    output.clear();
    pieces.clear();
    diagnostic_output.clear();
    diagnostic_pieces.clear();
    messages.clear();
    targets.clear();
    activities.clear();
    files.clear();
    visits.clear();
    commands.clear();
    targets_done.clear();
    rules.clear();
    problems.clear();
    event_log.clear();
    polls = 0;
    stream_pieces.clear();
    targets_started.clear();
    activity_events.clear();
    variant_polls = 0;
    wrong_contexts = 0;
}

std::string to_crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Each '\n' gets a '\r', even one that already has it: "a\r\n" would become "a\r\r\n". The
        // text passed in should therefore have plain '\n' line ends.
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace tarvo_test

namespace tarvo_test {

std::string usage_text_crlf() {
    // The text is written with '\n' and converted as a whole; its last line has no line end, which
    // matters in an exact comparison.
    return to_crlf(
        "Orvane Make Version 4.00\n"
        "\tMAKE {target} {macro=text} {-dilnqst} [-fmakefile] {@file}\n"
        "\n"
        "@file\tGet command args from environment or file\n"
        "target\tWhat targets to make\t    macro=text\tDefine macro to be text\n"
        "-d\tOutput debugging info\t    -ffile\tUse file instead of makefile\n"
        "-f-\tRead makefile from stdin    -i\tIgnore errors from executing make rules\n"
        "-l\tList macro expansions\t    -n\tJust echo rules that would be executed\n"
        "-q\tIf rules would be executed  -s\tDo not echo make rules\n"
        "\tthen exit with errorlevel 1 -t\tJust touch files\n"
        "\n"
        "Predefined macros:\n"
        "\t$$\tExpand to $\n"
        "\t$@\tFull target name\n"
        "\t$?\tList of dependencies that are newer than target\n"
        "\t$**\tFull list of dependencies\n"
        "\t$*\tName of current target without extension\n"
        "\t$<\tFrom name of current target, if made using an implicit rule\n"
        "Rule flags:\n"
        "\t+\tForce use of COMMAND.COM to execute rule\n"
        "\t-\tIgnore exit status\n"
        "\t@\tDo not echo rule\n"
        "\t*\tCan handle environment response files");
}

}  // namespace tarvo_test
