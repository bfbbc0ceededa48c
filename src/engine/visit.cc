#include "engine/visit.h"

#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/failed_targets.h"
#include "engine/file_time.h"
#include "engine/name_text.h"
#include "engine/target_log.h"
#include "makefile/file_name.h"
#include "host/end_run.h"
#include "host/events.h"
#include "host/instance.h"
#include "host/output.h"
#include "runtime/owned_text.h"

namespace tarvo {

namespace {

// Releases a temporary dependency list on every way out.
struct TemporaryList {
    DependencyList list{};
    TemporaryList() = default;
    ~TemporaryList() { free_dependency_list(list); }
    TemporaryList(const TemporaryList&) = delete;
    TemporaryList& operator=(const TemporaryList&) = delete;
};

// Tells the host how a visit was decided. Commands are handed on (made) for
// every reason but TARVO_REASON_UP_TO_DATE, when the target has a block.
void tell_visit(Target* target, int32_t reason, const char* newer, const char* all,
                const char* recorded = nullptr) {
    if (!wants_visit_events()) return;
    const CommandBlock* block = target->commands;
    bool made = reason != TARVO_REASON_UP_TO_DATE && block;
    TarvoVisitEvent event{};
    event.size = sizeof event;
    event.target = target->name();
    event.made = made ? 1 : 0;
    event.reason = made ? reason : TARVO_REASON_UP_TO_DATE;
    event.newer = made ? newer : "";
    event.rule_file = block ? block->where.file : nullptr;
    event.rule_line = block && block->where.file ? block->where.line : -1;
    event.carried_out = carries_out();
    event.dependencies = all;
    OwnedText source(block && block->from_inference ? source_macro_value(target) : nullptr);
    event.source = source.text;
    event.first_visit = target->visited ? 0 : 1;
    event.recorded = made ? recorded : nullptr;
    target->visited = 1;
    report_visit(event);
}

// Hands the target's commands on, after telling the host why, with $$, $?
// and $** set for them. Only commands read those three, so they are set
// here, for the targets made, not at every visit.
int make_now(const AutomaticMacros& automatic, CommandsRunner& runner, Target* target, int32_t reason,
             const char* newer = "", const char* all = "", const char* recorded = nullptr) {
    set_macro_value(automatic.dollar, "$", 1);
    set_macro_value(automatic.newer, newer, std::strlen(newer));
    set_macro_value(automatic.all, all, std::strlen(all));
    tell_visit(target, reason, newer, all, recorded);
    return runner.run_commands(target);
}

// The target's time afresh from its file, unless a planning run has made
// it newer than every file.
void look_up_time(Target* target) {
    if (target->time != TIME_NEWEST) target->time = target_time(target);
}

// Whether dependency is newer than target, looking the target's own time up
// afresh the first time one compares newer.
bool is_newer(Target* target, const Target* dependency, bool& looked_up) {
    if (dependency->time <= target->time) return false;
    if (looked_up) return true;
    look_up_time(target);
    looked_up = true;
    return dependency->time > target->time;
}

// A target with no commands, no file and no .DEFAULT to lend it some ends
// the run, or, when the run keeps going, fails the targets that need it.
int cannot_make(const Instance& r, Target* target) {
    if (!r.options.keep_going) fatal_error("don't know how to make '%s'", target->name());
    report_error("don't know how to make '%s'", target->name());
    note_failed(target, 1);
    return VISIT_FAILED;
}

}  // namespace

// Steps before the dependencies: the cycle check, the macros reset, and the
// targets that need no dependency walk. Returns the visit's result, or
// PENDING.
int begin_visit(Instance& r, const AutomaticMacros& automatic, Target* target, CommandsRunner& runner) {
    // A long walk that runs nothing still stops when the host asks.
    if (r.cancel.requested()) end_run(1);
    if (target->failed) return VISIT_FAILED;  // not tried again
    if (target->in_progress) fatal_error("circular dependency for '%s'", target->name());
    Database& db = r.db;
    if (!has_commands(target)) {
        if (target->time <= TIME_MISSING) target->time = target_time(target);
        if (target->dependencies.head) return PENDING;
        if (target->time != TIME_MISSING) {
            tell_visit(target, TARVO_REASON_UP_TO_DATE, "", "");
            return 0;
        }
        Target* lender = db.default_target;
        if (!lender || !has_commands(lender)) return cannot_make(r, target);
        // Lent for the rest of the run: later visits run it again.
        release_commands(target->commands);
        target->commands = lender->commands;
        hold_commands(target->commands);
        return make_now(automatic, runner, target, TARVO_REASON_DEFAULT);
    }
    if (!target->dependencies.head) return make_now(automatic, runner, target, TARVO_REASON_NO_DEPENDENCIES);
    return PENDING;
}

void leave_out_recorded(VisitFrame& frame, Target* dependency) {
    if (run().options.debug)
        print_out("recorded dependency '%s' of '%s' left out: it would close a cycle\n", dependency->name(),
                  frame.target->name());
    add_dependency(frame.left_out, dependency);
}

namespace {

// Whether target is among the declared dependencies of from, at any depth.
bool depends_on(const Target* from, const Target* target) {
    std::vector<const Target*, RunAllocator<const Target*>> pending{from};
    std::unordered_set<const Target*, std::hash<const Target*>, std::equal_to<const Target*>,
                       RunAllocator<const Target*>>
        seen;
    while (!pending.empty()) {
        const Target* at = pending.back();
        pending.pop_back();
        for (const DependencyNode* n = at->dependencies.head; n; n = n->next) {
            if (n->target == target) return true;
            if (seen.insert(n->target).second) pending.push_back(n->target);
        }
    }
    return false;
}

}  // namespace

bool take_recorded_dependencies(Instance&, VisitFrame& frame, bool skip_in_progress) {
    if (frame.recorded_taken) return false;
    frame.recorded_taken = true;
    for_each_recorded_target(frame.target, [&](Target* dependency) {
        if ((skip_in_progress && dependency->in_progress) || depends_on(dependency, frame.target))
            leave_out_recorded(frame, dependency);
        else
            add_dependency(frame.recorded, dependency);
    });
    frame.next_dependency = frame.recorded.head;
    return frame.next_dependency != nullptr;
}

// Steps after the dependencies: time comparison, $** and $?, and the
// target's own commands.
int finish_visit(Instance& r, const AutomaticMacros& automatic, VisitFrame& frame,
                 CommandsRunner& runner) {
    free_dependency_list(frame.recorded);
    TemporaryList left_out;
    left_out.list = std::exchange(frame.left_out, DependencyList{});
    Target* target = frame.target;
    if (frame.result & VISIT_FAILED) {
        note_failed(target, 0);
        return frame.result;
    }
    bool debug = r.options.debug;
    bool looked_up = false;
    TemporaryList newer;
    std::size_t newer_size = 0;
    for (DependencyNode* n = target->dependencies.head; n; n = n->next) {
        Target* dependency = n->target;
        if (dependency->time == TIME_UNKNOWN) dependency->time = target_time(dependency);
        if (!is_newer(target, dependency, looked_up)) continue;
        if (debug) {
            if (target->time == TIME_MISSING)
                print_out("File '%s' doesn't exist\n", target->name());
            else
                print_out("file '%s' is older than '%s'\n", target->name(), dependency->name());
        }
        add_dependency(newer.list, dependency);
        newer_size += std::strlen(dependency->name()) + 1;
    }
    bool always = !newer.list.head && r.run_options.always_make && has_commands(target);
    if (!newer.list.head && !always) {
        if (!looked_up) look_up_time(target);
        if (has_commands(target) && target_log_in_use()) {
            LazyNameText all(target);
            LogVerdict verdict = judge_by_log(target, all, left_out.list);
            // Made for the log alone: every dependency counts as newer.
            if (verdict.reason != TARVO_REASON_UP_TO_DATE)
                return make_now(automatic, runner, target, verdict.reason, all.text(), all.text(), verdict.recorded) |
                       frame.result;
        }
        // Most targets of a big build are up to date: their list of names is
        // made only for a host that is told of visits.
        if (wants_visit_events()) tell_visit(target, TARVO_REASON_UP_TO_DATE, "", NameText(target).text);
        return frame.result;
    }
    NameText all(target);
    if (always) return make_now(automatic, runner, target, TARVO_REASON_ALWAYS_MAKE, all.text, all.text) | frame.result;
    NameText names(newer_size);
    for (DependencyNode* n = newer.list.head; n; n = n->next) names.append(n->target->name());
    free_dependency_list(newer.list);
    int32_t reason = target->time == TIME_MISSING ? TARVO_REASON_MISSING : TARVO_REASON_NEWER;
    return make_now(automatic, runner, target, reason, names.text, all.text) | frame.result;
}

}  // namespace tarvo
