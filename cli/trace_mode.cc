// --trace=FILE: the build's timeline in the Trace Event format that
// Perfetto (ui.perfetto.dev) and chrome://tracing open. A complete event
// for each target whose commands run and one for each of its command
// lines, on the track of the job slot it ran in (named "job 1" for slot
// 0). Written whenever the build got as far as its first visit, so a failed
// or cancelled build shows too.
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "console_output.h"
#include "ide_modes.h"
#include "json_text.h"
#include "output_file.h"

namespace tarvo_cli {

namespace {

int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Open {
    int64_t start_us;
    std::string command;  // "" for a target
};

class TraceMode : public IdeMode {
public:
    explicit TraceMode(std::string file) : file_(std::move(file)), origin_us_(now_us()) {}
    bool dry() const override { return false; }
    bool ready(std::string& error) const override { return WholeFile(file_).check(error); }

    void visit(const TarvoVisitEvent& e) override {
        visited_ = true;
        // The target's slot is known from its first command or its end.
        if (e.made && e.target) pending_[e.target] = now_us();
    }
    void command(const TarvoCommandEvent& e) override {
        if (!e.target) return;
        Key key{e.slot, e.target};
        if (e.phase == TARVO_COMMAND_STARTED) {
            open_target(key);
            commands_[key] = Open{now_us(), e.command ? e.command : ""};
            return;
        }
        auto at = commands_.find(key);
        if (at == commands_.end()) return;
        add_event(at->second.command, "command", e.slot, at->second.start_us, now_us(), e.target,
                  &at->second.command, e.status);
        commands_.erase(at);
    }
    void target_done(const TarvoTargetEvent& e) override {
        if (!e.target) return;
        Key key{e.slot, e.target};
        open_target(key);
        close_target(key, e.status, now_us());
    }

    int finish(int status) override {
        if (!visited_) return status;
        // What a failure or a cancellation cut off ends now.
        int64_t end = now_us();
        for (auto& [key, open] : commands_)
            add_event(open.command, "command", key.first, open.start_us, end, key.second, &open.command, status);
        commands_.clear();
        while (!targets_.empty()) close_target(targets_.begin()->first, status, end);
        if (lost_event) {
            print_error_line("out of memory; " + file_ + " not written");
            return status ? status : 1;
        }
        std::string error;
        if (!write_whole_file(file_,
                              "{\"displayTimeUnit\": \"ms\", \"traceEvents\": [" + track_names() + events_ + "\n]}\n",
                              error)) {
            print_error_line(error);
            return status ? status : 1;
        }
        return status;
    }

private:
    using Key = std::pair<int32_t, std::string>;  // slot and target

    void open_target(const Key& key) {
        if (targets_.count(key)) return;
        auto pending = pending_.find(key.second);
        int64_t start = pending != pending_.end() ? pending->second : now_us();
        if (pending != pending_.end()) pending_.erase(pending);
        targets_[key] = start;
    }
    void close_target(const Key& key, int status, int64_t end) {
        auto at = targets_.find(key);
        if (at == targets_.end()) return;
        add_event(key.second, "target", key.first, at->second, end, key.second, nullptr, status);
        targets_.erase(at);
    }
    // Metadata events that name the tracks, which the viewers otherwise
    // show by number: the process, and each job slot that has an event.
    std::string track_names() const {
        std::string names = "\n  {\"name\": \"process_name\", \"ph\": \"M\", \"pid\": 1, \"tid\": 0, "
                            "\"args\": {\"name\": \"tarvo\"}}";
        for (int32_t slot : slots_)
            names += ",\n  {\"name\": \"thread_name\", \"ph\": \"M\", \"pid\": 1, \"tid\": " +
                     std::to_string(slot) + ", \"args\": {\"name\": \"job " + std::to_string(slot + 1) + "\"}}";
        return names;
    }
    // Each event follows the track names.
    void add_event(const std::string& name, const char* category, int32_t slot, int64_t start, int64_t end,
                   const std::string& target, const std::string* command, int status) {
        slots_.insert(slot);
        std::string e = ",\n  {";
        e += "\"name\": ";
        append_json_string(e, name);
        e += ", \"cat\": \"" + std::string(category) + "\", \"ph\": \"X\", \"ts\": " +
             std::to_string(start - origin_us_) + ", \"dur\": " + std::to_string(end - start) +
             ", \"pid\": 1, \"tid\": " + std::to_string(slot) + ", \"args\": {\"target\": ";
        append_json_string(e, target);
        if (command) {
            e += ", \"command\": ";
            append_json_string(e, *command);
        }
        e += ", \"status\": " + std::to_string(status) + "}}";
        events_ += e;
    }

    std::string file_;
    int64_t origin_us_;
    bool visited_ = false;
    std::map<std::string, int64_t> pending_;  // made, no command or end seen yet
    std::map<Key, int64_t> targets_;          // open targets and their start
    std::map<Key, Open> commands_;            // open command lines
    std::set<int32_t> slots_;                 // the tracks that have events
    std::string events_;
};

}  // namespace

std::unique_ptr<IdeMode> make_trace_mode(const std::string& file) { return std::make_unique<TraceMode>(file); }

}  // namespace tarvo_cli
