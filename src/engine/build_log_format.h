// The build log's file, byte for byte. Every number is little-endian.
//
// The file starts with a header of 16 bytes: the signature "TARVOLOG", the
// version as 4 bytes, then 4 zero bytes. Records follow, each a multiple of
// 8 bytes long, appended one write at a time and never changed in place:
//
//   0  8  check: log_checksum of the record's bytes from offset 8 to its end
//   8  4  length of the whole record
//  12  1  kind: 1 its commands began, 2 they ended
//  13  1  flags: 1 they succeeded, 2 the target's file exists
//  14  2  zero
//  16  8  the file's modification time: seconds since 1970, signed
//  24  4  and nanoseconds
//  28  4  the target's name's length
//  32  8  the file's size
//  40  8  the file's inode number
//  48  8  the signature of the commands
//  56  8  how long they took, in nanoseconds
//  64  4  how many command lines follow
//  68  4  how many dependencies follow
//  72  4  where the dependencies start, from the record's start
//  76  4  zero
//  80     the target's name and a NUL; then for each command line its hash
//         (8), its length (4), the length kept of it (4, at most 256) and
//         the bytes kept with a NUL; then for each dependency its length (4)
//         and its name with a NUL; then zeros up to the record's length.
//
// A record whose check, length or layout is wrong ends the good part of the
// file: whatever follows it is a tail to cut. The check mixes the record one
// word at a time through steps that each map a state one to one (see
// log_checksum), so a change confined to one word of 8 bytes (any one byte
// flipped) is always caught. The names end with a NUL in the file, so a
// reader hands them on without copying.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tarvo {

constexpr char LOG_SIGNATURE[8] = {'T', 'A', 'R', 'V', 'O', 'L', 'O', 'G'};
constexpr uint32_t LOG_VERSION = 2;
constexpr std::size_t LOG_HEADER_SIZE = 16;
constexpr std::size_t LOG_RECORD_FIXED_SIZE = 80;
// How much of a command line a record keeps: enough to name the line that
// changed, never a whole long expansion.
constexpr std::size_t LOG_KEPT_LINE = 256;

enum class LogKind : uint8_t { began = 1, ended = 2 };

// A target's file as the file system tells it, never on the engine's scale
// of local time, so that a change of zone changes nothing.
struct LogFileState {
    bool exists = false;
    int64_t seconds = 0;  // of the modification time, since 1970
    uint32_t nanoseconds = 0;
    uint64_t size = 0;
    uint64_t inode = 0;

    bool operator==(const LogFileState&) const = default;
};

// One command line as it ran: its hash and the whole line, of which only
// the first LOG_KEPT_LINE bytes are stored.
struct LogCommand {
    uint64_t hash = 0;
    std::string_view line;
};

// How a target's commands ended.
struct LogEnding {
    LogFileState file;  // read after the commands
    uint64_t signature = 0;
    std::span<const LogCommand> commands;
    std::span<const std::string_view> dependencies;  // canonical names
    bool succeeded = false;
    uint64_t duration = 0;  // nanoseconds
};

// One command line of a record.
struct LoggedCommand {
    uint64_t hash;
    uint32_t length;        // of the whole line
    std::string_view kept;  // its first bytes, a NUL after them
};

// A record as it lies in memory: a view of its bytes, which must have
// passed check_log_record. Empty (false) for no record.
class LogRecord {
public:
    LogRecord() = default;
    explicit LogRecord(const char* bytes) : bytes_(bytes) {}
    explicit operator bool() const { return bytes_ != nullptr; }

    // The target's name; a NUL follows it.
    std::string_view target() const;
    LogKind kind() const;
    bool succeeded() const;
    LogFileState file() const;
    uint64_t signature() const;
    uint64_t duration() const;
    uint32_t command_count() const;
    uint32_t dependency_count() const;
    // The commands in order: fn(const LoggedCommand&) for each.
    template <class Fn>
    void for_each_command(Fn fn) const;
    // The dependencies in order: fn(std::string_view name) for each; a NUL
    // follows each name.
    template <class Fn>
    void for_each_dependency(Fn fn) const;
    // The whole record.
    std::string_view bytes() const;

private:
    const char* bytes_ = nullptr;
};

// The checksum of a record, over count bytes (a multiple of 8).
uint64_t log_checksum(const char* bytes, std::size_t count);

enum class LogHeaderState {
    partial,  // shorter than a header, and the start of a good one (or empty)
    good,
    damaged,  // not a log of this program, or of no version it knows
    newer,    // of a later version: neither read nor written
};
LogHeaderState check_log_header(const char* bytes, std::size_t size);
// Fills LOG_HEADER_SIZE bytes.
void write_log_header(char* out);

// The length of the good record at bytes, of which available bytes are in
// memory; 0 when it is short, its length is wrong, its check fails or its
// fields do not fit.
std::size_t check_log_record(const char* bytes, std::size_t available);

// A record's bytes, on the run's heap (free_block releases them).
struct EncodedRecord {
    char* bytes = nullptr;
    std::size_t size = 0;
};
// Nothing (size 0) only for a record past 4 GiB, which the format cannot
// hold.
EncodedRecord encode_began(std::string_view target, const LogFileState& file);
EncodedRecord encode_ended(std::string_view target, const LogEnding& ending);
// A copy of record with its file state replaced, checked anew.
EncodedRecord encode_restamped(LogRecord record, const LogFileState& file);

// Little-endian fields, read and written where they lie.
uint32_t load_log_u32(const char* at);
uint64_t load_log_u64(const char* at);

template <class Fn>
void LogRecord::for_each_command(Fn fn) const {
    const char* at = bytes_ + LOG_RECORD_FIXED_SIZE + target().size() + 1;
    for (uint32_t i = 0, count = command_count(); i < count; ++i) {
        uint32_t kept = load_log_u32(at + 12);
        fn(LoggedCommand{load_log_u64(at), load_log_u32(at + 8), std::string_view(at + 16, kept)});
        at += 16 + kept + 1;
    }
}

template <class Fn>
void LogRecord::for_each_dependency(Fn fn) const {
    const char* at = bytes_ + load_log_u32(bytes_ + 72);
    for (uint32_t i = 0, count = dependency_count(); i < count; ++i) {
        uint32_t length = load_log_u32(at);
        fn(std::string_view(at + 4, length));
        at += 4 + length + 1;
    }
}

}  // namespace tarvo
