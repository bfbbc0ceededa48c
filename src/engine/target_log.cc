#include "engine/target_log.h"

#include <list>
#include <span>
#include <unordered_set>
#include <utility>

#include "engine/command_signature.h"
#include "engine/depfile.h"
#include "engine/file_time.h"
#include "engine/recorded_name.h"
#include "engine/time_prefetch.h"
#include "exec/dependency_outputs.h"
#include "host/end_run.h"
#include "host/events.h"
#include "host/instance.h"
#include "host/output.h"
#include "platform/files.h"
#include "runtime/file_read.h"
#include "runtime/run_ground.h"

namespace tarvo {

namespace {

// A depfile bigger than this is no compiler's.
constexpr std::size_t LARGEST_DEPFILE = std::size_t{64} << 20;
constexpr int64_t NANOS = 1000000000;

LogFileState file_state(const char* name) {
    FileFacts facts = look_up_file(run_directory_fd(), name, SymbolicLinks::followed);
    LogFileState state;
    if (!facts.exists) return state;
    state.exists = true;
    state.seconds = facts.modified.seconds;
    state.nanoseconds = static_cast<uint32_t>(facts.modified.nanoseconds);
    state.size = static_cast<uint64_t>(facts.size);
    state.inode = facts.inode;
    return state;
}

// The target's file time now, from the read-ahead where it serves: its one
// look-up of the run.
LogFileState current_time_of(const Target* target) {
    bool missing = false;
    int64_t raw = 0;
    if (!run().prefetch.prefetched(target, missing, raw)) return file_state(target->name());
    LogFileState state;
    if (missing) return state;
    state.exists = true;
    state.seconds = raw / NANOS - (raw % NANOS < 0 ? 1 : 0);
    state.nanoseconds = static_cast<uint32_t>(raw - state.seconds * NANOS);
    return state;
}

// Whether the target's file is the one its commands left: the same time,
// or a directory, whose time its entries move.
bool file_as_recorded(const Target* target, const LogFileState& recorded) {
    LogFileState now = current_time_of(target);
    if (now.exists == recorded.exists &&
        (!now.exists || (now.seconds == recorded.seconds && now.nanoseconds == recorded.nanoseconds)))
        return true;
    return look_up_file(run_directory_fd(), target->name(), SymbolicLinks::followed).directory;
}

// How many declared dependencies are searched by name for a recorded one
// before the target table is asked: a compile declares its source and a
// few headers, and names them again in its depfile.
constexpr int DECLARED_SEARCHED = 8;

// The declared dependency of target spelt exactly as name, among its first
// few: the target a lookup of name would find, without the lookup.
Target* declared_as(const Target* target, std::string_view name) {
    int searched = 0;
    for (const DependencyNode* n = target->dependencies.head; n && searched < DECLARED_SEARCHED;
         n = n->next, ++searched)
        if (name == n->target->name()) return n->target;
    return nullptr;
}

// The target of the makefile a recorded dependency of target names, if any.
Target* recorded_target(const Target* target, std::string_view name) {
    if (Target* declared = declared_as(target, name)) return declared;
    return find_target(name.data(), name.size(), false);
}

// A recorded dependency's time, through the same record as a target's when
// the makefile names it.
FileTime recorded_time(const Target* of, std::string_view name) {
    if (Target* target = recorded_target(of, name)) {
        if (target->time == TIME_UNKNOWN) target->time = target_time(target);
        return target->time;
    }
    auto& times = run().target_log.times;
    if (auto found = times.find(name); found != times.end()) return found->second;
    FileTime time = file_time(name.data());
    times.emplace(name, time);
    return time;
}

// Whether a recorded dependency makes a target made at made out of date:
// it is newer, or gone.
bool remakes(const Target* target, std::string_view dependency, FileTime made) {
    FileTime time = recorded_time(target, dependency);
    return time == TIME_MISSING || time > made;
}

LogVerdict recorded_newer(const Target* target, const char* newer) {
    if (run().options.debug)
        print_out("file '%s' is older than '%s' (recorded from its depfile)\n", target->name(), newer);
    return {TARVO_REASON_RECORDED_NEWER, newer};
}

// What a record of the target's commands holds once they ended, with the
// file as they left it.
LogEnding ending_of(const Target* target, const CommandSignature& signature,
                    std::span<const std::string_view> dependencies, bool succeeded) {
    LogEnding ending;
    ending.file = file_state(target->name());
    ending.signature = signature.value;
    ending.commands = signature.commands;
    ending.dependencies = dependencies;
    ending.succeeded = succeeded;
    return ending;
}

// The dependencies the depfiles of a target's lines name, each once.
class DiscoveredDependencies {
public:
    explicit DiscoveredDependencies(const char* target) : target_(target) {}
    // Takes the depfiles line names. A missing one is no dependency; its name
    // goes to missing when that is asked for.
    void add_line(const char* line, RunString* missing) {
        DependencyOutputs outputs = scan_dependency_outputs(line);
        for (const RunString& name : outputs.depfiles) {
            char* text = nullptr;
            std::size_t size = 0;
            ReadResult read = read_small_file(name.c_str(), LARGEST_DEPFILE, &text, &size);
            if (read != ReadResult::ok) {
                if (read == ReadResult::no_memory) out_of_memory();
                if (missing && missing->empty()) *missing = name;
                continue;
            }
            Depfile depfile = parse_depfile(std::string_view(text, size), run().directory.path());
            free_block(text);
            for (const char* dependency : depfile.dependencies)
                if (target_ != dependency && seen_.insert(dependency).second) names.push_back(dependency);
            files_.push_back(std::move(depfile));
        }
    }
    // Takes a file a compiler's note named, made canonical.
    void add_note(const RunString& file) {
        char* name = canonical_name(file.c_str(), run().directory.path());
        notes_.emplace_back(name);
        free_block(name);
        const RunString& kept = notes_.back();
        if (target_ != kept && seen_.insert(kept).second) names.push_back(kept);
    }
    std::vector<std::string_view, RunAllocator<std::string_view>> names;

private:
    std::list<RunString, RunAllocator<RunString>> notes_;
    std::string_view target_;
    // The names point into the depfiles' own texts.
    std::vector<Depfile, RunAllocator<Depfile>> files_;
    std::unordered_set<std::string_view, std::hash<std::string_view>, std::equal_to<std::string_view>,
                       RunAllocator<std::string_view>>
        seen_;
};

// The names behind a visit event that no record holds, kept for the run.
std::list<RunString, RunAllocator<RunString>>& missing_depfiles() {
    return run().target_log.missing_depfiles;
}

// A target up to date by the makefile's rules and without a record: it gets
// one as it stands, unless its depfile is missing and its headers unknown.
LogVerdict adopt(Target* target, const char* all) {
    TargetLogState& state = run().target_log;
    if (!state.writes) return {TARVO_REASON_UP_TO_DATE};
    define_signing_macros(target, all);
    CommandSignature signature;
    sign_commands(target, signature);
    DiscoveredDependencies found(target->name());
    RunString missing;
    for (char* line : signature.lines) found.add_line(line, &missing);
    if (!missing.empty()) {
        if (run().options.debug)
            print_out("the depfile '%s' of '%s' is missing\n", missing.c_str(), target->name());
        missing_depfiles().push_back(std::move(missing));
        return {TARVO_REASON_RECORDED_NEWER, missing_depfiles().back().c_str()};
    }
    // A log cut short loses records: a header touched since must still
    // remake what read it.
    for (std::string_view dependency : found.names) {
        if (!remakes(target, dependency, target->time)) continue;
        // Named by the log from here on, where the depfile's text cannot.
        missing_depfiles().emplace_back(dependency.data(), dependency.size());
        return recorded_newer(target, missing_depfiles().back().c_str());
    }
    state.log.finish(target->name(), ending_of(target, signature, found.names, true));
    return {TARVO_REASON_UP_TO_DATE};
}

// Before the log lets go: a file that a later target's commands changed
// would otherwise count as changed outside the build, and be made again.
void close_log(void*) {
    TargetLogState& state = run().target_log;
    for (const Target* target : state.recorded) state.log.restamp(target->name(), file_state(target->name()));
    state.log.close();
}

const char** record_home(std::string_view name) {
    Target* target = find_target(name.data(), name.size(), false);
    return target ? &target->log_record : nullptr;
}

void prefetch_record_home(std::string_view name) { prefetch_target(name.data(), name.size()); }

constexpr LogRecordHomes TARGET_HOMES{record_home, prefetch_record_home};

LogRecord record_of(const Target* target) {
    if (target->log_record) return LogRecord(target->log_record);
    return run().target_log.log.find(target->name());
}

}  // namespace

void open_target_log() {
    Instance& r = run();
    const char* name = r.run_options.build_log;
    if (!name) return;
    bool read_only = !r.options.execute || r.options.question || r.run_options.rule_fn || r.run_options.why;
    r.target_log.writes = !read_only;
    at_run_exit(close_log, nullptr);
    r.target_log.log.open(name, read_only, &TARGET_HOMES);
}

bool target_log_in_use() { return run().target_log.log.in_use(); }

// Whether the recorded name is one of the targets in list.
static bool listed(const DependencyList& list, std::string_view name) {
    for (const DependencyNode* n = list.head; n; n = n->next)
        if (name == n->target->name()) return true;
    return false;
}

LogVerdict judge_by_log(Target* target, LazyNameText& all, const DependencyList& left_out) {
    Instance& r = run();
    if (!r.target_log.log.in_use()) return {TARVO_REASON_UP_TO_DATE};
    LogRecord record = record_of(target);
    if (!record) return adopt(target, all.text());
    bool debug = r.options.debug;
    if (record.kind() != LogKind::ended || !record.succeeded()) {
        if (debug) print_out("the last commands of '%s' failed or did not end\n", target->name());
        return {TARVO_REASON_LAST_RUN_FAILED};
    }
    LogFileState file = record.file();
    if (!file_as_recorded(target, file)) {
        if (debug) print_out("file '%s' changed outside the build\n", target->name());
        return {TARVO_REASON_FILE_CHANGED};
    }
    // On the engine's scale of local time only where a dependency needs it.
    FileTime made = !record.dependency_count() ? TIME_MISSING
                    : file.exists              ? engine_time_of(file.seconds, file.nanoseconds)
                                               : TIME_MISSING;
    const char* newer = nullptr;
    record.for_each_dependency([&](std::string_view dependency) {
        if (newer || (left_out.head && listed(left_out, dependency))) return;
        if (remakes(target, dependency, made)) newer = dependency.data();
    });
    if (newer) return recorded_newer(target, newer);
    if (sign_unmade_commands(target, all, r.target_log.signed_blocks) != record.signature()) {
        if (debug) print_out("the commands of '%s' changed\n", target->name());
        return {TARVO_REASON_COMMANDS_CHANGED};
    }
    return {TARVO_REASON_UP_TO_DATE};
}

void for_each_recorded_target(const Target* target, const std::function<void(Target*)>& fn) {
    if (!has_commands(target) || !target_log_in_use()) return;
    LogRecord record = record_of(target);
    if (!record || record.kind() != LogKind::ended) return;
    record.for_each_dependency([&](std::string_view name) {
        // A declared dependency has been brought up to date already.
        if (declared_as(target, name)) return;
        Target* dependency = find_target(name.data(), name.size(), false);
        if (dependency && dependency != target && (has_commands(dependency) || dependency->dependencies.head))
            fn(dependency);
    });
}

void TargetRecording::begin(const Target* target) {
    TargetLogState& state = run().target_log;
    // A target without dependencies is made on every visit: a record of it
    // would decide nothing, and would cost two writes a run.
    if (!state.writes || !state.log.in_use() || !target->dependencies.head) return;
    target_ = target;
    start_ = event_clock_ns();
    // The dependencies a failure keeps: begin() hides the record they are in.
    if (LogRecord earlier = record_of(target); earlier && earlier.kind() == LogKind::ended)
        earlier.for_each_dependency([&](std::string_view name) { earlier_.push_back(name); });
    state.log.begin(target->name(), file_state(target->name()));
}

void TargetRecording::finish(bool succeeded) {
    const Target* target = std::exchange(target_, nullptr);
    if (!target) return;
    CommandSignature signature;
    sign_commands(target, signature);
    DiscoveredDependencies found(target->name());
    if (succeeded) {
        for (char* line : signature.lines) found.add_line(line, nullptr);
        for (const RunString& file : notes_.files()) found.add_note(file);
    }
    LogEnding ending = ending_of(target, signature, succeeded ? std::span<const std::string_view>(found.names)
                                                              : std::span<const std::string_view>(earlier_),
                                 succeeded);
    ending.duration = static_cast<uint64_t>(event_clock_ns() - start_);
    TargetLogState& state = run().target_log;
    state.log.finish(target->name(), ending);
    if (succeeded) state.recorded.push_back(target);
}

void restamp_touched(const Target* target) {
    TargetLogState& state = run().target_log;
    if (!state.writes || !state.log.in_use()) return;
    state.log.restamp(target->name(), file_state(target->name()));
}

}  // namespace tarvo
