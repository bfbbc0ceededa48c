// A run's build log: what the runs before it (and this one so far) recorded
// of each target's commands, and the appending of this run's records.
//
// The file is read once, whole, when the run opens it, and its records are
// indexed by target name where they lie in the bytes read, never copied one
// by one: a later record of a name replaces the earlier one. Each record
// this run adds goes to the file in one write, under a lock held for that
// write alone, so that several runs can share one log (two threads, a run
// nested in a command of another, another process) without interleaving
// records or waiting for each other's builds. The file is created only by
// the first record that changes something. A run that cannot write (a full
// disk, a read-only directory) warns once and goes on without the log; a
// log of a newer version is left alone. The warnings are printed text of
// the run's output, each once. The format is in build_log_format.h.
//
// A BuildLog is used by its run's thread alone, and lives on its run's
// heap: it is destroyed inside its run.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "engine/build_log_format.h"
#include "engine/build_log_scan.h"
#include "platform/log_file.h"
#include "runtime/memory.h"
#include "runtime/record_table.h"

namespace tarvo {

// Where the run keeps the latest record of a target it knows (a field of
// the target itself, say), so that its walk finds the record without a
// lookup by name: find gives nullptr for a name it does not know, whose
// record the log's own table keeps; prefetch asks the processor for what a
// find of that name will read, a few records ahead of it.
struct LogRecordHomes {
    const char** (*find)(std::string_view target);
    void (*prefetch)(std::string_view target);
};

class BuildLog {
public:
    BuildLog() = default;
    ~BuildLog() { table_.clear(); }
    BuildLog(const BuildLog&) = delete;
    BuildLog& operator=(const BuildLog&) = delete;

    // Takes name, relative to the run's directory, as the run's log and
    // loads its records. A read-only run (one that only previews or lists)
    // never writes, locks or cuts anything. In a run that writes, a bad tail
    // is cut back to the last good record and a file that is no log is
    // renamed to NAME.bad, each with its warning; a log of a newer version is
    // not read in any run. Records of the targets that home knows are kept
    // where it says. Call once, before any other function.
    void open(const char* name, bool read_only, const LogRecordHomes* homes = nullptr);

    // Whether the run has a log it reads: one was opened and it is not a
    // newer version's.
    bool in_use() const { return name_ && !newer_; }

    // The latest record of target: this run's own last one, else the file's
    // last one when the run opened it; empty when there is none. Valid until
    // the run ends, though a later record of target takes its place here.
    LogRecord find(std::string_view target) const;

    // Records that target's commands begin, with its file's state before
    // them. Nothing is written when that is what target's latest record
    // says already. From then on find() gives this record: what the one
    // before holds (the dependencies a failure keeps) is read first.
    void begin(std::string_view target, const LogFileState& file);
    // Records how target's commands ended. Nothing is written when the
    // latest record says the same.
    void finish(std::string_view target, const LogEnding& ending);
    // Records target's latest ended record again with another file state
    // (the file was touched, or changed later in the run by other commands).
    // Nothing is written for a target whose latest record is not an ended
    // one, or says that state already.
    void restamp(std::string_view target, const LogFileState& file);

    // At the end of the run: compacts the log when the records that later
    // ones replaced are more than three times the live ones and more than a
    // thousand, if this run wrote any; then lets go of the files.
    void close();

    // How many records in the file, as far as this run knows it, have been
    // replaced by later ones of their targets.
    std::size_t replaced_records() const { return replaced_; }

private:
    bool writable() const { return name_ && !read_only_ && !newer_ && !gave_up_; }
    void load(bool locked);
    void forget_loaded();
    void place(const char* record);
    void place_loaded(const char* record);
    void place_pending();
    // Records read but not placed yet, while their homes are brought in.
    static constexpr std::size_t PLACED_BEHIND = 16;
    const char* behind_[PLACED_BEHIND] = {};
    std::size_t behind_count_ = 0;
    bool take_lock();
    void set_aside_damaged();
    void append(const EncodedRecord& record);
    int prepare_end();
    int check_tail(uint64_t size);
    int write_at_end(const EncodedRecord& record);
    void compact();
    int write_compacted(const LogFile& reader, uint64_t size);
    void give_up(int error);
    void set_newer();
    void tell();

    static constexpr unsigned TELL_DAMAGED = 1;
    static constexpr unsigned TELL_NEWER = 2;
    static constexpr unsigned TELL_CANT_WRITE = 4;

    const char* name_ = nullptr;
    const char* lock_name_ = nullptr;
    const char* bad_name_ = nullptr;
    const char* temporary_name_ = nullptr;
    bool read_only_ = false;
    bool newer_ = false;
    bool gave_up_ = false;
    bool wrote_ = false;
    // Why the file cannot be the log, told at the first record written.
    int unusable_ = 0;
    int write_error_ = 0;
    unsigned pending_ = 0;  // warnings not printed yet (TELL_)
    // The latest record of each target, in the pieces of the file read at
    // the start or in a block of this run's own.
    RecordTable<const char> table_;
    const LogRecordHomes* homes_by_name_ = nullptr;
    // The homes that hold records, to be emptied with the table.
    std::vector<const char**, RunAllocator<const char**>> homes_;
    LogPieces loaded_;
    std::size_t replaced_ = 0;

    LogFile file_;
    LogLock lock_;
    // The file that was read at the start, or that file_ holds open, and
    // how far it is known to hold good records (0: not even a header).
    LogFileFacts known_;
    bool known_valid_ = false;
    uint64_t good_end_ = 0;
};

}  // namespace tarvo
