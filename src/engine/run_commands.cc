#include "engine/run_commands.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "engine/cut_off.h"
#include "engine/failed_targets.h"
#include "engine/file_time.h"
#include "engine/target_end.h"
#include "engine/target_log.h"
#include "makefile/file_name.h"
#include "engine/time_prefetch.h"
#include "exec/interpreter.h"
#include "host/end_run.h"
#include "host/instance.h"
#include "host/notify.h"
#include "runtime/owned_text.h"

namespace tarvo {

// The false passed here lets a definition made with true, such as one from the command line, keep
// its value.
void define_target_macros(const Target* target) {
    OwnedText base(strip_extension(target->name()));
    OwnedText source(source_macro_value(target));
    define_macro("*", base.text, false);
    define_macro("<", source.text, false);
    define_macro("@", target->name(), false);
}

namespace {

LineEnd execute_line(const Target* target, const CommandNode* node, int32_t slot) {
    CommandSite site{target->name(), node->where, slot};
    return execute_command(command_text(node), &site);
}

// A canceled run ends with status 1 whatever the program's own status was:
// a program stopped by the cancel did not fail. status is the line's, -1 for
// a line that never started.
[[noreturn]] void end_canceled(CommandsInProgress* commands, int status) {
    if (commands) {
        commands->cut_off = !commands->whole_after(status);
        commands->cut_status = status;
        undo_cut_off(*commands, status);
    }
    end_run(1);
}

// While a recorded target's lines run, their programs' /showIncludes notes
// go to its record.
class IncludeNotesScope {
public:
    explicit IncludeNotesScope(TargetRecording& recording)
        : outer_(std::exchange(run().exec.include_notes, recording.active() ? &recording.notes() : nullptr)) {}
    ~IncludeNotesScope() { run().exec.include_notes = outer_; }
    IncludeNotesScope(const IncludeNotesScope&) = delete;
    IncludeNotesScope& operator=(const IncludeNotesScope&) = delete;

private:
    IncludeNotes* outer_;
};

// commands is nullptr where nothing is carried out (-n, -q). The status of
// the line that failed, already reported, or 0.
int execute_lines(const Target* target, const CommandNode* first, int32_t slot, CommandsInProgress* commands,
                  TargetRecording& recording) {
    for (const CommandNode* node = first; node; node = node->next) {
        if (commands) commands->at_last_line = node->next == nullptr;
        LineEnd end = execute_line(target, node, slot);
        if (end.kind == LineEnd::canceled) end_canceled(commands, end.status);
        if (end.kind == LineEnd::failed) {
            recording.finish(false);
            return end.status != 0 ? end.status : 1;
        }
    }
    return 0;
}

// A failed line ends the run, unless it keeps going: then the status of
// the failed line, its end told to the host.
int run_lines(const Target* target, const CommandNode* first, const TargetEnd& end, int32_t slot,
              TargetRecording& recording) {
    const Options& options = run().options;
    std::optional<CommandsInProgress> commands;
    if (first && options.execute && !options.question) {
        commands.emplace(CommandsInProgress{target->name(), record_target_file(target->name()), false});
        recording.begin(target);
    }
    CommandsInProgress* in_progress = commands ? &*commands : nullptr;
    IncludeNotesScope notes(recording);
    int failed = 0;
    try {
        failed = execute_lines(target, first, slot, in_progress, recording);
        if (failed && !options.keep_going) end_run(failed);
    } catch (const RunEnded& ended) {
        bool cut_off = in_progress && in_progress->cut_off;
        end.report(cut_off ? in_progress->cut_status : ended.status, cut_off);
        throw;
    } catch (...) {
        end.report(1);
        throw;
    }
    if (failed) end.report(failed);
    return failed;
}

}  // namespace

int run_commands(Target* target) {
    CommandBlock* block = target->commands;
    if (!block) return 0;
    constexpr int32_t slot = 0;  // a serial run has one
    TargetEnd end(target, slot);
    if (run().options.touch) {
        before_carrying_out();
        target->time = touch_file(target->name());
        restamp_touched(target);
    } else {
        define_target_macros(target);
        report_target(target->name());
        TargetRecording recording;
        if (int failed = run_lines(target, block->first, end, slot, recording)) {
            note_failed(target, failed);
            return VISIT_FAILED;
        }
        target->time = target_time(target);
        recording.finish(true);
    }
    if (run().run_options.assume_made_newer) target->time = TIME_NEWEST;
    end.report(0);
    return 1;
}

}  // namespace tarvo
