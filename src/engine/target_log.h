// The engine's side of the build log: which runs read and write it, what a
// target's record decides, and the records a target's commands leave.
//
// A record is consulted only where the makefile's own rules find a target
// with commands up to date; it can make such a target out of date, never
// the other way. Recorded dependencies are looked up by their names as
// written, never as patterns, and never join $**, $? or a visit's list.
#pragma once

#include <cstdint>
#include <list>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/build_log.h"
#include "engine/command_signature.h"
#include "engine/name_text.h"
#include "exec/dependency_outputs.h"
#include "exec/include_notes.h"
#include "makefile/database.h"
#include "runtime/file_time_value.h"
#include "runtime/memory.h"

namespace tarvo {

struct TargetLogState {
    BuildLog log;
    // Opened in a run that carries out or touches: it may add records.
    bool writes = false;
    // Times of recorded dependencies that are no target of the makefile,
    // each looked up once a run, as a target's time is.
    std::unordered_map<std::string_view, FileTime, std::hash<std::string_view>, std::equal_to<std::string_view>,
                       RunAllocator<std::pair<const std::string_view, FileTime>>>
        times;
    // Names a visit event gives that no record holds (a missing depfile,
    // an adopted depfile's newer dependency); a list: it takes no memory
    // before the run is current.
    std::list<RunString, RunAllocator<RunString>> missing_depfiles;
    SignedBlocks signed_blocks;
    // The targets whose commands this run recorded as succeeded: at its end
    // each record takes the file's time as it is then, for the commands of
    // a later target may have changed it.
    std::vector<const Target*, RunAllocator<const Target*>> recorded;
};

// Opens the log the run options name (none: nothing), read-only in a run
// that only shows, asks or lists; it is closed when the run ends.
void open_target_log();

// Whether the run reads a log.
bool target_log_in_use();

// Why the log makes a target out of date (TARVO_REASON_UP_TO_DATE: it does
// not), and the recorded dependency behind TARVO_REASON_RECORDED_NEWER.
struct LogVerdict {
    int32_t reason;
    const char* recorded = nullptr;
};

// The log's word on a target with commands that the makefile's rules find
// up to date; all is the names of its dependencies ($**). Prints the -d
// line of a reason. A target without a record in a writing run is given one
// as it is (signature, time and the dependencies of the depfile its lines
// name), unless a depfile its lines name is missing, or names a file newer
// than the target or gone: then it is made once.
// Recorded dependencies in left_out decide nothing.
LogVerdict judge_by_log(Target* target, LazyNameText& all, const DependencyList& left_out);

// The recorded dependencies of target's latest finished record that are
// targets of the makefile with something to make them by: fn(Target*).
void for_each_recorded_target(const Target* target, const std::function<void(Target*)>& fn);

// One target's commands as the log sees them: begun before the first line,
// finished when they end, by success or by a failed line. Commands that a
// cancel cut off are never finished, so their record says they did not end.
// A target without dependencies, made on every visit, gets no record.
class TargetRecording {
public:
    TargetRecording() = default;
    TargetRecording(const TargetRecording&) = delete;
    TargetRecording& operator=(const TargetRecording&) = delete;

    // Records the target's file state before its commands, keeping what the
    // record before held for a failure to carry on.
    void begin(const Target* target);
    // Records how they ended; the macros of the target's commands are the
    // current ones.
    void finish(bool succeeded);
    // Begun and not finished: the log is written.
    bool active() const { return target_ != nullptr; }
    // Where the target's programs hand their /showIncludes notes.
    IncludeNotes& notes() { return notes_; }

private:
    const Target* target_ = nullptr;
    int64_t start_ = 0;
    std::vector<std::string_view, RunAllocator<std::string_view>> earlier_;
    IncludeNotes notes_;
};

// Under -t: a touched target's record takes its new time.
void restamp_touched(const Target* target);

}  // namespace tarvo
