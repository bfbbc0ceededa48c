/*
 * Turns the build log's records into bytes and reads them back. An encoder adds up the size, takes
 * a zero-filled block, stores the fields and seals the record last, since the checksum covers what
 * was stored before it. On the way in, check_log_record walks the same layout within bounds; the
 * LogRecord accessors then load from fixed offsets with no check of their own, so they rely on it
 * having passed.
 */
#include "engine/build_log_format.h"

#include <bit>
#include <cstring>

#include "runtime/memory.h"

namespace tarvo {

namespace {

constexpr uint8_t FLAG_SUCCEEDED = 1;
constexpr uint8_t FLAG_EXISTS = 2;
constexpr uint8_t KNOWN_FLAGS = FLAG_SUCCEEDED | FLAG_EXISTS;
// Itself a multiple of 8 (0xFFFFFFF8), so a size up to it still fits in 4 bytes after round_up.
constexpr std::size_t MAX_RECORD = UINT32_MAX - 7;

// Its own inverse: a second byte swap undoes the first, so the loads and the stores share it.
template <class T>
T little_endian(T value) {
    if constexpr (std::endian::native == std::endian::big) {
        if constexpr (sizeof(T) == 8) return __builtin_bswap64(value);
        else return __builtin_bswap32(value);
    }
    return value;
}

void store_u32(char* at, uint32_t value) {
    value = little_endian(value);
    std::memcpy(at, &value, 4);
}
void store_u64(char* at, uint64_t value) {
    value = little_endian(value);
    std::memcpy(at, &value, 8);
}

std::size_t round_up(std::size_t size) { return (size + 7) & ~std::size_t{7}; }

std::size_t kept_length(std::string_view line) { return line.size() < LOG_KEPT_LINE ? line.size() : LOG_KEPT_LINE; }

// Stores text and a NUL at at; gives where the next field goes.
char* store_text(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size() + 1;  // the NUL: blocks come zero-filled
}

void store_file(char* record, const LogFileState& file) {
    // Changes one flag and keeps the other: encode_restamped runs this on a finished record, whose
    // FLAG_SUCCEEDED must survive.
    record[13] = static_cast<char>((record[13] & ~FLAG_EXISTS) | (file.exists ? FLAG_EXISTS : 0));
    store_u64(record + 16, static_cast<uint64_t>(file.seconds));
    store_u32(record + 24, file.nanoseconds);
    store_u64(record + 32, file.size);
    store_u64(record + 40, file.inode);
}

// The check leaves out its own 8 bytes and must come after the last store: a byte changed later
// would make check_log_record refuse the record.
void seal(char* record, std::size_t size) { store_u64(record, log_checksum(record + 8, size - 8)); }

// A zero-filled record of size bytes with its fixed fields but the check.
char* start_record(std::size_t size, LogKind kind, std::string_view target, const LogFileState& file) {
    auto* record = static_cast<char*>(alloc_or_die(size));
    store_u32(record + 8, static_cast<uint32_t>(size));
    record[12] = static_cast<char>(kind);
    store_file(record, file);
    store_u32(record + 28, static_cast<uint32_t>(target.size()));
    store_text(record + LOG_RECORD_FIXED_SIZE, target);
    return record;
}

// Whether the text of length bytes at at, and its NUL, end by end; gives
// where the next field starts, or nullptr.
const char* check_text(const char* at, std::size_t length, const char* end) {
    // The length must be strictly less than what is left, which keeps a byte for the NUL: with 4
    // bytes left, a length of 3 can pass and 4 cannot. The comparison comes before at[length] is
    // read.
    if (length >= static_cast<std::size_t>(end - at) || at[length] != '\0') return nullptr;
    return at + length + 1;
}

// Where the commands of the record that ends at end stop, or nullptr when
// one of them does not fit.
const char* check_commands(const char* at, uint32_t count, const char* end) {
    for (uint32_t i = 0; i < count && at; ++i) {
        // The 16 fixed bytes must lie within the record before the lengths in them are loaded. at
        // never passes end, since check_text gives at most end.
        if (end - at < 16) return nullptr;
        uint32_t length = load_log_u32(at + 8);
        uint32_t kept = load_log_u32(at + 12);
        if (kept > LOG_KEPT_LINE || kept > length) return nullptr;
        at = check_text(at + 16, kept, end);
    }
    return at;
}

const char* check_dependencies(const char* at, uint32_t count, const char* end) {
    for (uint32_t i = 0; i < count && at; ++i) {
        if (end - at < 4) return nullptr;
        at = check_text(at + 4, load_log_u32(at), end);
    }
    return at;
}

bool zero(const char* at, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (at[i]) return false;
    return true;
}

}  // namespace

uint32_t load_log_u32(const char* at) {
    uint32_t value;
    // Copied out, not read through a cast pointer: a field that follows a text may start at any
    // offset.
    std::memcpy(&value, at, 4);
    return little_endian(value);
}

uint64_t load_log_u64(const char* at) {
    uint64_t value;
    std::memcpy(&value, at, 8);
    return little_endian(value);
}

uint64_t log_checksum(const char* bytes, std::size_t count) {
    // Each step is one to one in the state for a given word and in the word
    // for a given state (an xor, a multiplication by an odd number, an xor
    // with a shift), so two texts that differ in one word never meet again
    // in its lane; the lanes are joined by an xor of one-to-one images of
    // each. Four lanes let the processor run four multiplications at once.
    auto step = [](uint64_t state, uint64_t word) {
        state = (state ^ word) * 0x9E3779B97F4A7C15ull;
        return state ^ (state >> 32);
    };
    uint64_t lanes[4] = {0x243F6A8885A308D3ull ^ count, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                         0x082EFA98EC4E6C89ull};
    std::size_t at = 0;
    for (; at + 32 <= count; at += 32)
        for (int j = 0; j < 4; ++j) lanes[j] = step(lanes[j], load_log_u64(bytes + at + 8 * j));
    // At most three words are left over, for lanes 0 to 2. The step is a whole word, so a count
    // that is no multiple of 8 would read past the end.
    for (int j = 0; at < count; at += 8, ++j) lanes[j] = step(lanes[j], load_log_u64(bytes + at));
    uint64_t sum = 0;
    for (int j = 0; j < 4; ++j) sum ^= std::rotl(lanes[j] * 0xBF58476D1CE4E5B9ull, 16 * j);
    sum = (sum ^ (sum >> 31)) * 0x94D049BB133111EBull;
    return sum ^ (sum >> 29);
}

std::string_view LogRecord::target() const {
    return std::string_view(bytes_ + LOG_RECORD_FIXED_SIZE, load_log_u32(bytes_ + 28));
}
LogKind LogRecord::kind() const { return static_cast<LogKind>(bytes_[12]); }
bool LogRecord::succeeded() const { return bytes_[13] & FLAG_SUCCEEDED; }
LogFileState LogRecord::file() const {
    LogFileState file;
    file.exists = bytes_[13] & FLAG_EXISTS;
    file.seconds = static_cast<int64_t>(load_log_u64(bytes_ + 16));
    file.nanoseconds = load_log_u32(bytes_ + 24);
    file.size = load_log_u64(bytes_ + 32);
    file.inode = load_log_u64(bytes_ + 40);
    return file;
}
uint64_t LogRecord::signature() const { return load_log_u64(bytes_ + 48); }
uint64_t LogRecord::duration() const { return load_log_u64(bytes_ + 56); }
uint32_t LogRecord::command_count() const { return load_log_u32(bytes_ + 64); }
uint32_t LogRecord::dependency_count() const { return load_log_u32(bytes_ + 68); }
std::string_view LogRecord::bytes() const { return std::string_view(bytes_, load_log_u32(bytes_ + 8)); }

LogHeaderState check_log_header(const char* bytes, std::size_t size) {
    char good[LOG_HEADER_SIZE];
    write_log_header(good);
    // A file cut short inside its header equals the start of a good one and is partial, as is an
    // empty one; any other short file is damaged.
    if (size < LOG_HEADER_SIZE)
        return size == 0 || std::memcmp(bytes, good, size) == 0 ? LogHeaderState::partial : LogHeaderState::damaged;
    if (std::memcmp(bytes, LOG_SIGNATURE, sizeof LOG_SIGNATURE) != 0) return LogHeaderState::damaged;
    uint32_t version = load_log_u32(bytes + 8);
    // Decided before the last four header bytes are looked at, so their value does not matter in a
    // later version's log.
    if (version > LOG_VERSION) return LogHeaderState::newer;
    if (version < LOG_VERSION || load_log_u32(bytes + 12) != 0) return LogHeaderState::damaged;
    return LogHeaderState::good;
}

void write_log_header(char* out) {
    std::memcpy(out, LOG_SIGNATURE, sizeof LOG_SIGNATURE);
    store_u32(out + 8, LOG_VERSION);
    store_u32(out + 12, 0);
}

std::size_t check_log_record(const char* bytes, std::size_t available) {
    if (available < LOG_RECORD_FIXED_SIZE) return 0;
    std::size_t length = load_log_u32(bytes + 8);
    // The name's NUL needs a byte after the fixed 80, so 88 is the shortest length. The bound by
    // available comes before the checksum, which reads that far.
    if (length % 8 != 0 || length <= LOG_RECORD_FIXED_SIZE || length > available) return 0;
    if (log_checksum(bytes + 8, length - 8) != load_log_u64(bytes)) return 0;
    auto kind = static_cast<LogKind>(bytes[12]);
    if (kind != LogKind::began && kind != LogKind::ended) return 0;
    if ((bytes[13] & ~KNOWN_FLAGS) || !zero(bytes + 14, 2) || !zero(bytes + 76, 4)) return 0;
    const char* end = bytes + length;
    const char* at = check_text(bytes + LOG_RECORD_FIXED_SIZE, load_log_u32(bytes + 28), end);
    if (at) at = check_commands(at, load_log_u32(bytes + 64), end);
    // The walk over the commands must end exactly at the stored offset, because
    // for_each_dependency starts from that offset and not from the commands.
    if (!at || at != bytes + load_log_u32(bytes + 72)) return 0;
    at = check_dependencies(at, load_log_u32(bytes + 68), end);
    if (!at || round_up(static_cast<std::size_t>(at - bytes)) != length) return 0;
    return zero(at, static_cast<std::size_t>(end - at)) ? length : 0;
}

EncodedRecord encode_began(std::string_view target, const LogFileState& file) {
    std::size_t used = LOG_RECORD_FIXED_SIZE + target.size() + 1;
    if (used > MAX_RECORD) return {};
    std::size_t size = round_up(used);
    char* record = start_record(size, LogKind::began, target, file);
    // With no commands the dependencies would start right after the name; check_log_record
    // compares this offset for both kinds.
    store_u32(record + 72, static_cast<uint32_t>(used));
    seal(record, size);
    return {record, size};
}

// Measures first, then stores; both passes must count alike, or the stores would run past the
// block. Target a.o with the line "cc -c a.c" and the dependency a.c: commands at 84, dependencies
// at 84 + 16 + 9 + 1 = 110, used 110 + 4 + 3 + 1 = 118, size 120.
EncodedRecord encode_ended(std::string_view target, const LogEnding& ending) {
    std::size_t commands_at = LOG_RECORD_FIXED_SIZE + target.size() + 1;
    std::size_t used = commands_at;
    for (const LogCommand& c : ending.commands) used += 16 + kept_length(c.line) + 1;
    std::size_t dependencies_at = used;
    for (std::string_view d : ending.dependencies) used += 4 + d.size() + 1;
    // Counts and lengths are 4 bytes: the largest of them is within the record.
    if (used > MAX_RECORD) return {};
    std::size_t size = round_up(used);
    char* record = start_record(size, LogKind::ended, target, ending.file);
    if (ending.succeeded) record[13] = static_cast<char>(record[13] | FLAG_SUCCEEDED);
    store_u64(record + 48, ending.signature);
    store_u64(record + 56, ending.duration);
    store_u32(record + 64, static_cast<uint32_t>(ending.commands.size()));
    store_u32(record + 68, static_cast<uint32_t>(ending.dependencies.size()));
    store_u32(record + 72, static_cast<uint32_t>(dependencies_at));
    char* at = record + commands_at;
    for (const LogCommand& c : ending.commands) {
        std::string_view kept = c.line.substr(0, kept_length(c.line));
        store_u64(at, c.hash);
        // A line past 4 GiB does not make the record so long, as at most 256 bytes of it are kept;
        // its length is then stored as the largest value.
        store_u32(at + 8, c.line.size() > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(c.line.size()));
        store_u32(at + 12, static_cast<uint32_t>(kept.size()));
        at = store_text(at + 16, kept);
    }
    for (std::string_view d : ending.dependencies) {
        store_u32(at, static_cast<uint32_t>(d.size()));
        at = store_text(at + 4, d);
    }
    seal(record, size);
    return {record, size};
}

// The file state has a fixed place and size, so the copy is as long as the record, and its names,
// commands and success flag carry over. The old check covers the old state, hence the new seal.
EncodedRecord encode_restamped(LogRecord record, const LogFileState& file) {
    std::string_view bytes = record.bytes();
    auto* copy = static_cast<char*>(alloc_or_die(bytes.size()));
    std::memcpy(copy, bytes.data(), bytes.size());
    store_file(copy, file);
    seal(copy, bytes.size());
    return {copy, bytes.size()};
}

}  // namespace tarvo
