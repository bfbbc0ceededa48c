#include "engine/build_log_scan.h"

#include <algorithm>

#include "platform/pages.h"

namespace tarvo {

namespace {

// Below the size from which the heap maps a block of its own.
constexpr std::size_t PIECE = 1024 * 1024;

// How many bytes the record at bytes, of which available are in memory,
// says it has; more than available when too few are in memory to tell.
std::size_t claimed_length(const char* bytes, std::size_t available) {
    return available >= 12 ? load_log_u32(bytes + 8) : available + 1;
}

}  // namespace

char* LogPieces::add(std::size_t size) {
    pieces_.reserve(pieces_.size() + 1);  // so that the block is never lost
    auto* piece = static_cast<char*>(alloc_or_die(size));
    pieces_.push_back(piece);
    return piece;
}

void LogPieces::drop_last() {
    free_block(pieces_.back());
    pieces_.pop_back();
}

void LogPieces::release() {
    for (char* piece : pieces_) free_block(piece);
    pieces_.clear();
}

LogScan scan_log(const LogFile& file, uint64_t from, uint64_t size, LogPieces& pieces, LogRecordVisit visit,
                 void* context) {
    LogScan scan;
    scan.end = from;
    if (from == 0) scan.header = LogHeaderState::partial;
    std::size_t at_least = 0;  // for a record longer than a piece
    for (uint64_t offset = from; offset < size;) {
        std::size_t want = std::max(static_cast<std::size_t>(std::min<uint64_t>(PIECE, size - offset)), at_least);
        at_least = 0;
        char* piece = pieces.add(want);
        // Written from end to end by the read: committed in one call, not a
        // fault a page.
        populate_pages_within(piece, want);
        std::size_t got;
        scan.error = file.read(offset, piece, want, &got);
        if (scan.error) return scan;
        std::size_t at = 0;
        if (offset == 0) {
            scan.header = check_log_header(piece, std::min(got, LOG_HEADER_SIZE));
            if (scan.header != LogHeaderState::good) return scan;
            at = LOG_HEADER_SIZE;
            scan.end = at;
        }
        bool cut_by_piece = false;
        while (at < got) {
            std::size_t length = check_log_record(piece + at, got - at);
            if (length) {
                visit(context, piece + at);
                at += length;
                continue;
            }
            std::size_t claimed = claimed_length(piece + at, got - at);
            cut_by_piece = got == want && claimed > got - at && claimed <= size - (offset + at);
            at_least = claimed;
            break;
        }
        scan.end = offset + at;
        if (!cut_by_piece) return scan;
        if (at == 0) pieces.drop_last();
        offset += at;
    }
    return scan;
}

}  // namespace tarvo
