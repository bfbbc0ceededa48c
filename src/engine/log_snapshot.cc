/*
 * Loads a build log into memory and answers lookups by target, keeping the last record read for
 * each target beside the full sequence of records.
 */
#include "engine/log_snapshot.h"

#include "host/instance.h"
#include "platform/files.h"
#include "platform/log_file.h"
#include "runtime/run_ground.h"

namespace tarvo {

namespace {

// Holds only a view: the target's text must outlive the predicate.
auto same_target(std::string_view target) {
    return [target](const char* record) { return LogRecord(record).target() == target; };
}

}  // namespace

bool LogSnapshot::read(const char* name) {
    LogFile reader;
    LogFileFacts facts;
    int error = reader.open_for_reading(run_directory_fd(), name);
    if (!error) error = reader.facts(&facts);
    if (error || !facts.regular) return false;
    LogScan scan = scan_log(reader, 0, facts.size, pieces_, [this](const char* record) {
        std::string_view target = LogRecord(record).target();
        std::size_t hash = hash_text(target);
        auto& slot = latest_.place(hash, target.size(), same_target(target));
        // A later record of the same target takes over the slot, while order_ keeps both.
        if (slot.record) slot.record = record;
        else latest_.fill(slot, hash, target.size(), record);
        order_.push_back(record);
    });
    // A false result may leave records already taken in latest_ and order_.
    return !scan.error && (scan.header == LogHeaderState::good || scan.header == LogHeaderState::partial);
}

LogRecord LogSnapshot::find(std::string_view target) const {
    return LogRecord(latest_.find(hash_text(target), target.size(), same_target(target)));
}

int64_t file_time_ns(const char* name) {
    // The time is that of the file a link leads to. 2 seconds and 5 nanoseconds give 2000000005; a
    // missing file gives -1.
    FileFacts facts = look_up_file(run_directory_fd(), name, SymbolicLinks::followed);
    if (!facts.exists) return -1;
    return facts.modified.seconds * 1000000000 + facts.modified.nanoseconds;
}

}  // namespace tarvo
