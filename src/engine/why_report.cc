#include "engine/why_report.h"

#include <cstring>
#include <string_view>

#include "engine/command_signature.h"
#include "engine/file_time.h"
#include "engine/target_log.h"
#include "engine/time_prefetch.h"
#include "exec/dependency_outputs.h"
#include "host/end_run.h"
#include "host/instance.h"
#include "host/output.h"
#include "platform/files.h"
#include "runtime/owned_text.h"
#include "runtime/pointer_map.h"
#include "runtime/run_ground.h"

namespace tarvo {

namespace {

// A time as the dialect prints one, without its line end.
struct TimeText {
    explicit TimeText(FileTime time) {
        if (time == TIME_MISSING) {
            std::strcpy(text, "missing");
            return;
        }
        calendar_text(time, text);
        text[std::strcspn(text, "\n")] = '\0';
    }
    char text[CALENDAR_TEXT_SIZE];
};

// The time of a name a record or the makefile holds: a target's through
// its own look-up, any other file's as the walk would read it.
FileTime time_now(std::string_view name) {
    if (Target* target = find_target(name.data(), false)) return target_time(target);
    return file_time(name.data());
}

// $** of the target: what its lines are signed with.
OwnedText all_dependencies(const Target* target) {
    std::size_t size = 1;
    for (const DependencyNode* n = target->dependencies.head; n; n = n->next)
        size += std::strlen(n->target->name()) + 1;
    auto* text = static_cast<char*>(alloc_or_die(size));
    char* at = text;
    for (const DependencyNode* n = target->dependencies.head; n; n = n->next) {
        std::size_t length = std::strlen(n->target->name());
        std::memcpy(at, n->target->name(), length);
        at[length] = ' ';
        at += length + 1;
    }
    *at = '\0';
    return OwnedText(text);
}

// Why the log remakes a target, in the order a visit asks.
enum class LogReason { none, failed, changed_outside, recorded_newer, commands_changed };

// What the log holds of the target, line by line, and the first reason it
// gives the next run to remake it.
class RecordReport {
public:
    // shown: the record is printed as it is gone through.
    RecordReport(const char* name, const Target* target, LogRecord record, bool shown)
        : name_(name), target_(target), record_(record), shown_(shown) {}

    // Goes through it all, and keeps the next run's reason.
    void go_through() {
        if (record_.kind() != LogKind::ended) {
            if (shown_) print_out("the last commands of '%s' began and did not end\n", name_);
            note(LogReason::failed);
            return;
        }
        if (!record_.succeeded()) {
            if (shown_) print_out("the last commands of '%s' failed\n", name_);
            note(LogReason::failed);
        } else if (record_.duration() == 0) {
            if (shown_) print_out("'%s' was recorded as it stood, its commands not run\n", name_);
        } else {
            if (shown_) print_out("the last commands of '%s' succeeded\n", name_);
        }
        print_file();
        print_dependencies();
        print_commands();
    }
    bool remakes() const { return reason_ != LogReason::none; }
    // The reason in the words of -d.
    void print_reason() const {
        switch (reason_) {
        case LogReason::none: return;
        case LogReason::failed: print_out("the last commands of '%s' failed or did not end\n", name_); return;
        case LogReason::changed_outside: print_out("file '%s' changed outside the build\n", name_); return;
        case LogReason::recorded_newer:
            print_out("file '%s' is older than '%s' (recorded from its depfile)\n", name_, recorded_);
            return;
        case LogReason::commands_changed: print_out("the commands of '%s' changed\n", name_); return;
        }
    }

private:
    void note(LogReason reason, const char* recorded = nullptr) {
        if (reason_ != LogReason::none) return;
        reason_ = reason;
        recorded_ = recorded;
    }

    void print_file() {
        LogFileState left = record_.file();
        FileFacts now = look_up_file(run_directory_fd(), name_, SymbolicLinks::followed);
        FileTime left_time = left.exists ? engine_time_of(left.seconds, left.nanoseconds) : TIME_MISSING;
        bool same = now.exists == left.exists &&
                    (!now.exists || (now.modified.seconds == left.seconds &&
                                     static_cast<uint32_t>(now.modified.nanoseconds) == left.nanoseconds));
        if (same || (now.exists && now.directory)) {
            if (shown_) print_out("file '%s' is as its commands left it\n", name_);
            return;
        }
        FileTime now_time = now.exists
                                ? engine_time_of(now.modified.seconds, static_cast<uint32_t>(now.modified.nanoseconds))
                                : TIME_MISSING;
        if (shown_)
            print_out("file '%s' changed outside the build: %s, its commands left %s\n", name_, TimeText(now_time).text,
                      TimeText(left_time).text);
        note(LogReason::changed_outside);
    }

    void print_dependencies() {
        LogFileState left = record_.file();
        FileTime made = left.exists ? engine_time_of(left.seconds, left.nanoseconds) : TIME_MISSING;
        if (record_.dependency_count() == 0) {
            if (shown_) print_out("no dependencies of '%s' are recorded from its depfile\n", name_);
            return;
        }
        if (shown_) print_out("dependencies of '%s' recorded from its depfile:\n", name_);
        record_.for_each_dependency([&](std::string_view dependency) {
            FileTime time = time_now(dependency);
            bool remakes = time == TIME_MISSING || time > made;
            const char* state = time == TIME_MISSING ? "" : remakes ? "  newer" : "";
            if (shown_) print_out("  %s  %s%s\n", dependency.data(), TimeText(time).text, state);
            if (remakes) note(LogReason::recorded_newer, dependency.data());
        });
    }

    void print_commands() {
        if (!target_ || !has_commands(target_)) return;
        OwnedText all(all_dependencies(target_));
        define_signing_macros(target_, all.text);
        CommandSignature now;
        sign_commands(target_, now);
        if (now.value == record_.signature()) {
            if (shown_) print_out("the commands of '%s' are as recorded\n", name_);
            return;
        }
        std::size_t line = 0;
        bool found = false;
        record_.for_each_command([&](const LoggedCommand& recorded) {
            if (found) return;
            if (line < now.commands.size() && now.commands[line].hash == recorded.hash) {
                ++line;
                return;
            }
            found = true;
            if (shown_) print_out("the commands of '%s' changed at line %zu:\n", name_, line + 1);
            if (shown_)
                print_out("  recorded: %s%s\n", recorded.kept.data(),
                          recorded.length > recorded.kept.size() ? "..." : "");
            print_now(now, line);
        });
        if (!found) {
            if (shown_) print_out("the commands of '%s' changed at line %zu:\n", name_, line + 1);
            if (shown_) print_out("  recorded: (no line)\n");
            print_now(now, line);
        }
        note(LogReason::commands_changed);
    }

    void print_now(const CommandSignature& now, std::size_t line) {
        if (line >= now.commands.size()) {
            if (shown_) print_out("  now:      (no line)\n");
            return;
        }
        std::string_view text = now.commands[line].line;
        std::size_t shown = text.size() < LOG_KEPT_LINE ? text.size() : LOG_KEPT_LINE;
        if (shown_)
            print_out("  now:      %.*s%s\n", static_cast<int>(shown), text.data(), shown < text.size() ? "..." : "");
    }

    const char* name_;
    const Target* target_;
    LogRecord record_;
    bool shown_;
    LogReason reason_ = LogReason::none;
    const char* recorded_ = nullptr;
};

// The makefile's own first reason to make the target, printed as -d
// prints it when shown; false when it has none.
bool makefile_remakes(Target* target, bool shown) {
    FileTime own = target_time(target);
    for (const DependencyNode* n = target->dependencies.head; n; n = n->next) {
        if (target_time(n->target) <= own) continue;
        if (!shown) return true;
        print_out("the next run makes '%s': ", target->name());
        if (own == TIME_MISSING) print_out("File '%s' doesn't exist\n", target->name());
        else print_out("file '%s' is older than '%s'\n", target->name(), n->target->name());
        return true;
    }
    return false;
}

// A target without a record that the next run would make once: the
// depfile its lines name is missing, so its headers are unknown.
char* missing_depfile(const Target* target) {
    OwnedText all(all_dependencies(target));
    define_signing_macros(target, all.text);
    CommandSignature now;
    sign_commands(target, now);
    for (char* line : now.lines)
        for (const RunString& depfile : scan_dependency_outputs(line).depfiles)
            if (!look_up_file(run_directory_fd(), depfile.c_str(), SymbolicLinks::followed).exists)
                return dup_string(depfile.c_str());
    return nullptr;
}

// Whether the next run makes the target with commands for a reason of its
// own, in the order a visit asks; the reason is printed when shown. report:
// its record gone through, nullptr when it has none.
bool own_reason(Target* target, const RecordReport* report, bool shown) {
    const char* name = target->name();
    if (!target->dependencies.head) {
        if (shown)
            print_out("the next run makes '%s': it has no dependencies, so its commands run on every visit\n", name);
        return true;
    }
    if (makefile_remakes(target, shown)) return true;
    if (run().run_options.always_make) {
        if (shown) print_out("the next run makes '%s': every target with commands is made\n", name);
        return true;
    }
    if (!report && target_log_in_use()) {
        OwnedText depfile(missing_depfile(target));
        if (depfile.text) {
            if (shown)
                print_out("the next run makes '%s': the depfile '%s' of '%s' is missing\n", name, depfile.text, name);
            return true;
        }
    }
    if (!report || !report->remakes()) return false;
    if (shown) {
        print_out("the next run makes '%s': ", name);
        report->print_reason();
    }
    return true;
}

// The targets the next run makes before target and that it may remake it
// for: its dependencies, and the targets among its recorded ones.
template <class Fn>
void for_each_made_first(const Target* target, Fn fn) {
    for (const DependencyNode* n = target->dependencies.head; n; n = n->next) fn(n->target);
    for_each_recorded_target(target, [&](Target* recorded) { fn(recorded); });
}

// Whether the next run makes target, by its own reasons or because it
// makes one of the targets below it first (which then counts as newer).
// seen: the targets asked already, each asked once.
bool would_make(Target* target, PointerMap& seen) {
    if (seen.find(target)) return false;
    seen.set(target, target);
    if (has_commands(target)) {
        LogRecord record = target_log_in_use() ? run().target_log.log.find(target->name()) : LogRecord();
        RecordReport report(target->name(), target, record, false);
        if (record) report.go_through();
        if (own_reason(target, record ? &report : nullptr, false)) return true;
    }
    bool made = false;
    for_each_made_first(target, [&](Target* below) { made = made || would_make(below, seen); });
    return made;
}

void print_decision(Target* target, const RecordReport* report) {
    const char* name = target->name();
    if (!has_commands(target)) {
        print_out("'%s' has no commands: the next run runs none of its own\n", name);
        return;
    }
    if (own_reason(target, report, true)) return;
    PointerMap seen;
    seen.set(target, target);
    const Target* first = nullptr;
    for_each_made_first(target, [&](Target* below) {
        if (!first && would_make(below, seen)) first = below;
    });
    seen.clear();
    if (!first) {
        print_out("Target '%s' is up to date\n", name);
        return;
    }
    print_out("the next run makes '%s' first, then '%s': file '%s' is older than '%s'\n", first->name(), name, name,
              first->name());
}

}  // namespace

void report_why(const char* name) {
    Instance& r = run();
    Target* target = find_target(name, false);
    const char* spelled = target ? target->name() : name;
    const char* log_name = r.run_options.build_log;
    LogRecord record;
    if (!log_name) print_out("no build log is kept\n");
    else if (!target_log_in_use()) print_out("the build log '%s' is not used\n", log_name);
    else record = r.target_log.log.find(spelled);
    if (!target && !record) fatal_error("don't know how to make '%s'", name);
    // A target without commands never has one.
    if (!record && target_log_in_use() && has_commands(target))
        print_out("the build log '%s' holds no record of '%s'\n", log_name, spelled);
    RecordReport report(spelled, target, record, true);
    if (record) report.go_through();
    if (!target) {
        print_out("'%s' is no target of the makefile\n", spelled);
        return;
    }
    print_decision(target, record ? &report : nullptr);
}

}  // namespace tarvo
