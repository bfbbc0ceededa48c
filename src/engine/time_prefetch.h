// File times read ahead of the walk. The kernel's lookups of many files
// scale over threads, so once the makefile is read a few helper threads
// take the time of every target into the target's own record, and the walk
// finds most of them there.
//
// A prefetched time stands only for the state of the files since the run
// last changed anything: each command carried out for real (or touch under
// -t) pauses the prefetch, and the lookups after it ask the file system. A
// serial run, where nothing runs while the walk looks, reads ahead again
// once the walk has asked enough lookups of its own since the last command:
// everything read before that command is thrown away, and the helpers read
// afresh. Times read by a helper are thus always of the files as a lookup
// on the run's thread would find them. What a lookup prints is decided by
// the run's thread when it looks, so output is that of a serial run.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/file_time.h"
#include "makefile/database.h"
#include "platform/files.h"
#include "platform/worker_threads.h"

namespace tarvo {

class TimePrefetch {
public:
    enum State : uint8_t {
        NOT_QUEUED = 0,  // never read ahead: the lookup asks itself
        QUEUED,          // nobody has read it yet
        READING,         // a helper is reading it
        EXISTS,          // prefetched_time holds the file's time
        MISSING,         // no such file, or a path part is not a directory
        FAILED,          // the read failed otherwise: the lookup asks again
    };

    TimePrefetch() = default;
    ~TimePrefetch() { stop(); }
    TimePrefetch(const TimePrefetch&) = delete;
    TimePrefetch& operator=(const TimePrefetch&) = delete;

    // Starts reading ahead the times of every target of db listed so far,
    // looked up from the directory handle (WORKING_DIRECTORY: the
    // process's working directory), on at most thread_cap helpers (0: the library's
    // choice; 1: none, and nothing read ahead at all). Where no helper runs
    // (a small makefile, one processor, no thread slot left), the walk reads
    // a few times ahead itself (read_list_ahead).
    void start(const Database& db, int thread_cap, SystemHandle directory);
    // No prefetched time serves from here on; the helpers are joined.
    void stop();
    // Something is about to be carried out: no time read so far serves
    // again, and no helper reads until the walk resumes. Where the run
    // does not allow resuming (allow_resuming), this is stop().
    void pause();
    // The run carries out nothing while it looks times up (a serial run):
    // once paused, the prefetch may start again.
    void allow_resuming() { resumable_ = db_ != nullptr; }

    // The target's prefetched time, when one serves: true, with missing set
    // or the file's time in nanoseconds since 1970 in raw_time; false when
    // the lookup must ask the file system. A target no helper has reached
    // yet is taken from them, so that the lookup's own read is the only one;
    // one a helper is reading is waited for.
    // While paused, such a lookup counts towards reading ahead again.
    bool prefetched(const Target* target, bool& missing, int64_t& raw_time);

    // Where no helper runs: reads on the run's own thread the times of the
    // targets of the count nodes from first (fewer where the list ends) that
    // are still to be looked up, and gives how many nodes it passed. The
    // system's lookups run faster back to back than one between every few
    // steps of the walk, and a window this short wastes little when a
    // command ends the serving.
    // Asked at every step of the walk: the check is inline.
    std::size_t read_list_ahead(const DependencyNode* first, std::size_t count) {
        return on_own_thread_ ? read_list(first, count) : 0;
    }

    // Testing: waits until the helpers have read every queued target, and
    // keeps serving.
    void testing_finish_reading() { wait_until_idle(); }

    std::size_t helpers() const { return threads_.count(); }

private:
    struct Chunk {
        Target* first;
        std::size_t count;  // followed along next, never past the last
    };

    static void read_ahead(void* self);
    void read_round();
    // helpers are done with the round's reading.
    void finish_reading(std::size_t helpers);
    void wait_until_idle();
    void read_one(Target* target) const;
    // read_one where no helper runs: the state needs no atomic steps.
    void read_here(Target* target) const;
    // Takes the file's time into target->prefetched_time where it exists;
    // gives the state that the read leaves.
    uint8_t read_state(Target* target) const;
    void serve_on_own_thread();
    bool start_helpers();
    // Lookups asked on the run's thread since the pause are many: the
    // times read before it are thrown away and the reading starts again.
    void resume();
    void forget_reads_in_chunks();
    void forget_reads_in_list();
    std::size_t read_list(const DependencyNode* first, std::size_t count);

    // Kept here, not asked of the run: the helpers have no run of their own.
    SystemHandle directory_ = WORKING_DIRECTORY;
    bool serving_ = false;
    bool on_own_thread_ = false;  // serving what read_list_ahead reads
    bool with_helpers_ = false;   // as started: helpers read, not the walk
    bool resumable_ = false;
    std::size_t asked_while_paused_ = 0;
    const Database* db_ = nullptr;
    Chunk* chunks_ = nullptr;
    std::size_t chunk_count_ = 0;
    std::size_t slots_ = 0;
    std::size_t wanted_ = 0;  // helpers asked for at the start
    std::atomic<std::size_t> next_chunk_{0};
    std::atomic<bool> stopping_{false};   // ends the round's reading
    std::atomic<bool> quitting_{false};   // ends the helpers
    std::atomic<uint32_t> round_{0};      // a new one sets the helpers reading
    std::atomic<std::size_t> busy_{0};    // helpers still reading this round
    WorkerThreads threads_;
};

// The time of target's file, as file_time gives it for the target's name,
// served from the prefetch while one serves.
FileTime target_time(const Target* target);

// The run is about to carry something out: prefetched times end here.
void before_carrying_out();

}  // namespace tarvo
