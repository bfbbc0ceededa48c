#include "engine/build_log.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "host/output.h"
#include "platform/error_text.h"
#include "runtime/memory.h"
#include "runtime/run_ground.h"

namespace tarvo {

namespace {

// A block of the run's heap given back when it goes out of scope, unless it
// is kept.
class OwnedBlock {
public:
    explicit OwnedBlock(char* block) : block_(block) {}
    explicit OwnedBlock(std::size_t size) : block_(static_cast<char*>(alloc_or_die(size))) {}
    ~OwnedBlock() { free_block(block_); }
    OwnedBlock(const OwnedBlock&) = delete;
    OwnedBlock& operator=(const OwnedBlock&) = delete;
    char* get() const { return block_; }
    char* release() { return std::exchange(block_, nullptr); }

private:
    char* block_;
};

// Holds the log's lock, taken, until the scope ends, whichever way it ends.
class LockHeld {
public:
    explicit LockHeld(LogLock& lock) : lock_(lock) {}
    ~LockHeld() { lock_.unlock(); }
    LockHeld(const LockHeld&) = delete;
    LockHeld& operator=(const LockHeld&) = delete;

private:
    LogLock& lock_;
};

char* joined(const char* name, const char* suffix) {
    std::size_t length = std::strlen(name);
    std::size_t more = std::strlen(suffix);
    auto* text = static_cast<char*>(alloc_or_die(length + more + 1));
    std::memcpy(text, name, length);
    std::memcpy(text + length, suffix, more + 1);
    return text;
}

bool worth_compacting(std::size_t replaced, std::size_t live) { return replaced > 3 * live && replaced > 1000; }

auto same_target(std::string_view target) {
    return [target](const char* record) { return LogRecord(record).target() == target; };
}

// Makes record the latest of its target in table, counting the one it
// takes the place of.
void place_record(RecordTable<const char>& table, const char* record, std::size_t* replaced) {
    std::string_view target = LogRecord(record).target();
    std::size_t hash = hash_text(target);
    auto& slot = table.place(hash, target.size(), same_target(target));
    if (slot.record) {
        slot.record = record;
        ++*replaced;
    } else {
        table.fill(slot, hash, target.size(), record);
    }
}

const char* find_record(const RecordTable<const char>& table, std::string_view target) {
    return table.find(hash_text(target), target.size(), same_target(target));
}

}  // namespace

void BuildLog::open(const char* name, bool read_only, const LogRecordHomes* homes) {
    homes_by_name_ = homes;
    name_ = dup_string(name);
    lock_name_ = joined(name, ".lock");
    bad_name_ = joined(name, ".bad");
    temporary_name_ = joined(name, ".tmp");
    read_only_ = read_only;
    load(false);
    tell();
}

// Reads the file and indexes its records. Without the lock, trouble found
// may be a writer's record not yet whole: only a load under the lock, which
// reads the file again, cuts a tail or sets a file aside.
void BuildLog::load(bool locked) {
    LogFile reader;
    LogFileFacts facts;
    int error = reader.open_for_reading(run_directory_fd(), name_);
    if (!error) error = reader.facts(&facts);
    if (error == ENOENT) return;
    if (error || facts.directory) {
        unusable_ = error ? error : EISDIR;
        return;
    }
    // Such as /dev/null: no log, and nothing to warn of.
    if (!facts.regular) {
        read_only_ = true;
        return;
    }
    LogScan scan = scan_log(reader, 0, facts.size, loaded_,
                            [this](const char* record) { place_loaded(record); });
    place_pending();
    if (scan.error || scan.header == LogHeaderState::newer || scan.header == LogHeaderState::damaged) forget_loaded();
    if (scan.error) {
        unusable_ = scan.error;
        return;
    }
    if (scan.header == LogHeaderState::newer) {
        set_newer();
        return;
    }
    if (scan.header == LogHeaderState::damaged) {
        if (read_only_) return;
        if (locked) {
            set_aside_damaged();
        } else if (take_lock()) {
            LockHeld held(lock_);
            load(true);
        }
        return;
    }
    known_ = facts;
    known_valid_ = true;
    good_end_ = scan.end;
    if (good_end_ == facts.size || read_only_) return;
    if (!locked) {
        // The records read so far serve when the lock cannot be had.
        if (!take_lock()) return;
        LockHeld held(lock_);
        forget_loaded();
        load(true);
        return;
    }
    error = file_.open_for_appending(run_directory_fd(), name_);
    LogFileFacts opened;
    if (!error) error = file_.facts(&opened);
    // Another name was put in its place meanwhile: the next record's write
    // looks at that file anew.
    if (!error && !opened.same_file(known_)) return;
    if (!error) error = file_.cut(good_end_);
    if (error) give_up(error);
}

// Makes record the latest of its target, in its home or in the table.
void BuildLog::place(const char* record) {
    const char** home = homes_by_name_ ? homes_by_name_->find(LogRecord(record).target()) : nullptr;
    if (!home) {
        place_record(table_, record, &replaced_);
        return;
    }
    if (*home) ++replaced_;
    else homes_.push_back(home);
    *home = record;
}

// Places the records of a load a few behind the read, in their order, so
// that the lookups of their homes overlap.
void BuildLog::place_loaded(const char* record) {
    if (!homes_by_name_) {
        place(record);
        return;
    }
    homes_by_name_->prefetch(LogRecord(record).target());
    std::size_t at = behind_count_++ % PLACED_BEHIND;
    if (behind_count_ > PLACED_BEHIND) place(behind_[at]);
    behind_[at] = record;
}

void BuildLog::place_pending() {
    std::size_t count = behind_count_;
    std::size_t first = count > PLACED_BEHIND ? count - PLACED_BEHIND : 0;
    for (std::size_t i = first; i < count; ++i) place(behind_[i % PLACED_BEHIND]);
    behind_count_ = 0;
}

void BuildLog::forget_loaded() {
    table_.clear();
    for (const char** home : homes_) *home = nullptr;
    homes_.clear();
    loaded_.release();
    replaced_ = 0;
}

bool BuildLog::take_lock() {
    int error = lock_.is_open() ? 0 : lock_.open(run_directory_fd(), lock_name_);
    if (!error) error = lock_.lock();
    if (error) give_up(error);
    return !error;
}

// Under the lock: the file is no log; the next record starts a new one.
void BuildLog::set_aside_damaged() {
    file_.close();
    known_valid_ = false;
    good_end_ = 0;
    int error = rename_log_file(run_directory_fd(), name_, bad_name_);
    if (error) {
        give_up(error);
        return;
    }
    pending_ |= TELL_DAMAGED;
}

LogRecord BuildLog::find(std::string_view target) const {
    if (const char** home = homes_by_name_ ? homes_by_name_->find(target) : nullptr; home && *home)
        return LogRecord(*home);
    return LogRecord(find_record(table_, target));
}

void BuildLog::begin(std::string_view target, const LogFileState& file) {
    if (writable()) append(encode_began(target, file));
}

void BuildLog::finish(std::string_view target, const LogEnding& ending) {
    if (writable()) append(encode_ended(target, ending));
}

void BuildLog::restamp(std::string_view target, const LogFileState& file) {
    if (!writable()) return;
    LogRecord latest = find(target);
    if (latest && latest.kind() == LogKind::ended) append(encode_restamped(latest, file));
}

void BuildLog::append(const EncodedRecord& record) {
    if (!record.size) return;
    OwnedBlock owned(record.bytes);
    struct Telling {
        BuildLog* log;
        ~Telling() { log->tell(); }
    } telling{this};
    LogRecord latest = find(LogRecord(record.bytes).target());
    if (latest && latest.bytes() == std::string_view(record.bytes, record.size)) return;
    if (unusable_) {
        give_up(unusable_);
        return;
    }
    if (!take_lock()) return;
    int error;
    {
        LockHeld held(lock_);
        error = prepare_end();
        if (!error && writable()) error = write_at_end(record);
    }
    if (error) give_up(error);
    if (!writable()) return;
    wrote_ = true;
    place(owned.release());
}

// Under the lock: file_ open on the file that the name names now, which ends
// with a good record, or is empty.
int BuildLog::prepare_end() {
    SystemHandle directory = run_directory_fd();
    LogFileFacts now;
    int error = log_file_facts(directory, name_, &now);
    if (error && error != ENOENT) return error;
    if (error || !file_.is_open() || !now.same_file(known_)) {
        // The first record, or another run compacted the log or set it
        // aside since: what it holds now is checked from its start.
        error = file_.open_for_appending(directory, name_);
        if (!error) error = file_.facts(&now);
        if (error) return error;
        if (!now.regular) return now.directory ? EISDIR : EINVAL;
        if (!known_valid_ || !now.same_file(known_)) good_end_ = 0;
        known_ = now;
        known_valid_ = true;
    }
    return now.size == good_end_ ? 0 : check_tail(now.size);
}

// Under the lock: checks what other runs wrote after the good records this
// run knows of, and cuts what a writer killed in the middle left.
int BuildLog::check_tail(uint64_t size) {
    if (size < good_end_) good_end_ = 0;
    LogPieces pieces;
    LogScan scan = scan_log(file_, good_end_, size, pieces, [](const char*) {});
    if (scan.error) return scan.error;
    switch (scan.header) {
    case LogHeaderState::newer: set_newer(); return 0;
    case LogHeaderState::damaged: set_aside_damaged(); return gave_up_ ? 0 : prepare_end();
    case LogHeaderState::partial:
    case LogHeaderState::good: break;
    }
    good_end_ = scan.end;
    return good_end_ < size ? file_.cut(good_end_) : 0;
}

int BuildLog::write_at_end(const EncodedRecord& record) {
    if (good_end_ > 0) {
        int error = file_.append(record.bytes, record.size, good_end_);
        if (!error) good_end_ += record.size;
        return error;
    }
    // A new log gets its header in the record's write.
    std::size_t size = LOG_HEADER_SIZE + record.size;
    OwnedBlock both(size);
    write_log_header(both.get());
    std::memcpy(both.get() + LOG_HEADER_SIZE, record.bytes, record.size);
    int error = file_.append(both.get(), size, 0);
    if (!error) good_end_ = size;
    return error;
}

void BuildLog::close() {
    if (writable() && wrote_ && worth_compacting(replaced_, table_.size() + homes_.size())) compact();
    file_.close();
    lock_.close();
    tell();
}

void BuildLog::compact() {
    if (!take_lock()) return;
    int error;
    {
        LockHeld held(lock_);
        LogFile reader;
        LogFileFacts facts;
        error = reader.open_for_reading(run_directory_fd(), name_);
        if (!error) error = reader.facts(&facts);
        // Only a failure to write the new file is this run's to tell.
        if (!error && facts.regular) error = write_compacted(reader, facts.size);
        else error = 0;
    }
    if (error) give_up(error);
}

// Under the lock, from the file as it is now, which other runs may have
// added to: its live records in their order, in a new file put in its place.
int BuildLog::write_compacted(const LogFile& reader, uint64_t size) {
    RecordTable<const char> latest;
    std::vector<const char*, RunAllocator<const char*>> order;
    std::size_t replaced = 0;
    LogPieces pieces;
    LogScan scan = scan_log(reader, 0, size, pieces, [&](const char* record) {
        place_record(latest, record, &replaced);
        order.push_back(record);
    });
    int error = 0;
    if (!scan.error && scan.header == LogHeaderState::good && worth_compacting(replaced, latest.size())) {
        OwnedBlock kept(static_cast<std::size_t>(scan.end));
        write_log_header(kept.get());
        std::size_t used = LOG_HEADER_SIZE;
        for (const char* record : order) {
            std::string_view bytes = LogRecord(record).bytes();
            if (find_record(latest, LogRecord(record).target()) != record) continue;
            std::memcpy(kept.get() + used, bytes.data(), bytes.size());
            used += bytes.size();
        }
        error = replace_log_file(run_directory_fd(), name_, temporary_name_, kept.get(), used);
    }
    latest.clear();
    return error;
}

// The warnings wait for tell(): printing reaches the host, which may start
// a run of its own on this thread, and that run must not find the lock held.
void BuildLog::give_up(int error) {
    if (gave_up_) return;
    gave_up_ = true;
    write_error_ = error;
    pending_ |= TELL_CANT_WRITE;
}

void BuildLog::set_newer() {
    if (newer_) return;
    newer_ = true;
    pending_ |= TELL_NEWER;
}

void BuildLog::tell() {
    unsigned pending = std::exchange(pending_, 0);
    if (pending & TELL_DAMAGED)
        print_out("tarvo: warning: build log '%s' is damaged; renamed to '%s', starting a new one\n", name_, bad_name_);
    if (pending & TELL_NEWER)
        print_out("tarvo: warning: build log '%s' was written by a newer version; not used\n", name_);
    if (pending & TELL_CANT_WRITE)
        print_out("tarvo: warning: can't write build log '%s': %s; going on without it\n", name_,
                  describe_error(write_error_).text);
}

}  // namespace tarvo
