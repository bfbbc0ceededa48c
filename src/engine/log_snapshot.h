// A build log read once, as it stands, for a host's questions outside a
// build: no lock is taken, no tail cut, nothing written. A record a writer
// has not finished yet ends the good part, as a bad tail would.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/build_log_format.h"
#include "engine/build_log_scan.h"
#include "runtime/memory.h"
#include "runtime/record_table.h"

namespace tarvo {

class LogSnapshot {
public:
    LogSnapshot() = default;
    ~LogSnapshot() { latest_.clear(); }
    LogSnapshot(const LogSnapshot&) = delete;
    LogSnapshot& operator=(const LogSnapshot&) = delete;

    // Reads the log name, relative to the run's directory: false when it
    // does not exist, cannot be read, or is no log of this version.
    bool read(const char* name);

    // The latest record of target; empty when there is none.
    LogRecord find(std::string_view target) const;

    // fn(LogRecord) for the latest record of each target, in the order the
    // file holds them.
    template <class Fn>
    void for_each_latest(Fn fn) const {
        for (const char* record : order_)
            if (find(LogRecord(record).target()).bytes().data() == record) fn(LogRecord(record));
    }

private:
    LogPieces pieces_;
    RecordTable<const char> latest_;
    std::vector<const char*, RunAllocator<const char*>> order_;
};

// The time of the file name (relative to the run's directory) in
// nanoseconds since 1970, or -1 when it does not exist.
int64_t file_time_ns(const char* name);

}  // namespace tarvo
