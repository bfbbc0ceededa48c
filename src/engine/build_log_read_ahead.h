// The build log's file read on a helper thread while the makefile is read:
// the read and the check of every record cost a few milliseconds for a log
// of tens of thousands of targets, which the walk's thread would otherwise
// spend before the walk. The bytes live in pages of their own, since the
// run's heap is its own thread's alone; the records are indexed afterwards,
// on the run's thread, by the log that takes them over.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/build_log_format.h"
#include "platform/log_file.h"
#include "platform/system_handle.h"
#include "platform/worker_threads.h"

namespace tarvo {

// What the helper read: the whole file as it was then, and where each good
// record of it starts.
struct LogRead {
    LogFileFacts facts;
    char* bytes = nullptr;  // pages of mapped bytes, given with the read
    std::size_t mapped = 0;
    LogHeaderState header = LogHeaderState::partial;
    uint64_t end = 0;  // of the last good record, or of the header
    const uint32_t* records = nullptr;
    std::size_t record_count = 0;
};

class LogReadAhead {
public:
    LogReadAhead() = default;
    ~LogReadAhead();
    LogReadAhead(const LogReadAhead&) = delete;
    LogReadAhead& operator=(const LogReadAhead&) = delete;

    // Starts reading name (relative to directory; both must stay valid until
    // take) on a helper, when one is free and the file is a log worth it.
    void start(SystemHandle directory, const char* name);
    // Waits for the helper. True when it read the file through its records:
    // the read is then the caller's, whose bytes it gives back with
    // unmap_pages. False leaves the file to be read as if nothing had been.
    bool take(LogRead& read);

private:
    static void read_file(void* self);
    void read_records();
    void drop();

    SystemHandle directory_ = NO_HANDLE;
    const char* name_ = nullptr;
    WorkerThreads thread_;
    std::size_t slots_ = 0;
    bool done_ = false;  // the helper read the file through its records
    LogRead read_;
    uint32_t* records_ = nullptr;
    std::size_t records_mapped_ = 0;
};

}  // namespace tarvo
