// Reading a build log's file and finding where its good records end.
//
// The file is read in pieces of a mebibyte rather than into one block: the
// run's heap gives a block of megabytes the system's large pages, which the
// system clears whole at their first touch, and for a log read once that
// cost more than the read itself (five times as much for 7 MB). A record
// that a piece's end cuts is read again at the start of the next piece,
// which is made large enough for it.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "engine/build_log_format.h"
#include "platform/log_file.h"
#include "runtime/memory.h"

namespace tarvo {

// The pieces a scan read, on the run's heap, released with the object.
class LogPieces {
public:
    LogPieces() = default;
    ~LogPieces() { release(); }
    LogPieces(const LogPieces&) = delete;
    LogPieces& operator=(const LogPieces&) = delete;

    char* add(std::size_t size);
    void drop_last();
    void release();

private:
    std::vector<char*, RunAllocator<char*>> pieces_;
};

struct LogScan {
    int error = 0;  // of a read; nothing else is known then
    // Of the file's first bytes, when the scan started at 0; partial for an
    // empty file.
    LogHeaderState header = LogHeaderState::good;
    uint64_t end = 0;  // of the last good record, or of the header
};

using LogRecordVisit = void (*)(void* context, const char* record);

// Reads bytes from to size of file (from: 0, or the end of a good record),
// hands each good record to visit in the file's order and stops at the
// first that is not. The records stay in pieces.
LogScan scan_log(const LogFile& file, uint64_t from, uint64_t size, LogPieces& pieces, LogRecordVisit visit,
                 void* context);

template <class Fn>
LogScan scan_log(const LogFile& file, uint64_t from, uint64_t size, LogPieces& pieces, Fn&& fn) {
    using Visit = std::remove_reference_t<Fn>;
    return scan_log(
        file, from, size, pieces, [](void* context, const char* record) { (*static_cast<Visit*>(context))(record); },
        &fn);
}

}  // namespace tarvo
