/*
 * Turns an editor's request into the arguments and options of an ordinary run, carries it out with
 * a ReadRecorder attached, and sorts the outcome into read, failed or stopped. Problem events
 * reach the record through the options' context pointer, while printed text is dropped. The
 * outcome is judged from the status, the errors added and the cancel flag together.
 */
#include "host/editor_read.h"

#include <cstring>

#include "host/cancel.h"
#include "makefile/read_recorder.h"

namespace tarvo {

namespace {

struct ReadState {
    ReadRecord& record;
};

// Copies the text, since the record outlives the run that reports it; a null text is kept as an
// empty error.
void keep_problem(void* context, const TarvoProblemEvent* event) {
    auto* state = static_cast<ReadState*>(context);
    RecordedError error;
    error.text = event->text ? event->text : "";
    state->record.errors.push_back(std::move(error));
}

void drop_text(void*, const char*) {}

bool cancelled(const TarvoCancel* cancel) {
    const CancelFlag* flag = cancel_flag_of(cancel);
    return flag && flag->requests() > 0;
}
void drop_stream(void*, int32_t, const char*) {}

}  // namespace

EditorReadEnd read_for_editor(const EditorRead& request, ReadRecord& record) {
    // argv must be writable: the run cuts macro=text arguments in place.
    std::vector<std::vector<char>> words;
    words.push_back({'t', 'a', 'r', 'v', 'o', '\0'});
    for (const std::string& a : request.arguments) words.emplace_back(a.c_str(), a.c_str() + a.size() + 1);
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    ReadState state{record};
    HostCallbacks callbacks{};
    callbacks.version = HOST_RECORD_VERSION;
    TarvoRunOptions options{};
    options.size = sizeof options;
    options.context = &state;
    options.problem_fn = keep_problem;
    options.diagnostic_output_fn = drop_text;
    options.output_stream_fn = drop_stream;
    options.cancel = request.cancel;
    if (!request.directory.empty()) options.directory = request.directory.c_str();
    if (request.make_goals && !request.build_log.empty()) options.build_log = request.build_log.c_str();
    // The record may come in with errors already in it, so only growth past this count is laid to
    // this run.
    std::size_t errors_before = record.errors.size();
    ReadRecorder recorder(record);
    recorder.walks_goals = request.make_goals;
    int status = run_recorded_read(static_cast<int>(words.size()), argv.data(), callbacks, options, recorder);
    record.status = status;
    bool out_of_memory = !record.errors.empty() && record.errors.back().text == "out of memory";
    if (out_of_memory || cancelled(request.cancel)) return EditorReadEnd::STOPPED;
    bool new_errors = record.errors.size() > errors_before;
    // With make_goals a status other than 0 and no new error is still a full read, such as a -q
    // build's answer; record.status carries it.
    if (status == 0 || (request.make_goals && !new_errors)) return EditorReadEnd::READ;
    // Ended with no error: a poll's answer.
    if (!new_errors) return EditorReadEnd::STOPPED;
    return EditorReadEnd::FAILED;
}

}  // namespace tarvo
