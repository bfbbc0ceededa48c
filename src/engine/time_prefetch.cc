#include "engine/time_prefetch.h"

#include <cerrno>
#include <cstdint>
#include <thread>

#include "makefile/pattern.h"
#include "host/instance.h"
#include "runtime/memory.h"

namespace tarvo {

namespace {

// Fewer targets than this a helper are not worth a thread's start.
constexpr std::size_t TARGETS_PER_HELPER = 1024;
// Targets a helper takes at a time from the shared list.
constexpr std::size_t CHUNK_SIZE = 256;
// Lookups the run's thread asks itself after a command before the reading
// ahead starts again. Starting again passes over every record once and
// wakes the helpers: a stretch this long pays for it, while a run that
// carries something out every few lookups (a clean build) never pays.
constexpr std::size_t RESUME_AFTER_LOOKUPS = 256;

std::atomic_ref<uint8_t> state_of(const Target* target) {
    return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(target->prefetch_state));
}

std::size_t helpers_wanted(std::size_t targets, int thread_cap) {
    std::size_t wanted = targets / TARGETS_PER_HELPER;
    std::size_t processors = usable_processors();
    if (wanted > processors) wanted = processors;
    if (wanted > WorkerThreads::MOST) wanted = WorkerThreads::MOST;
    if (thread_cap > 0 && wanted > static_cast<std::size_t>(thread_cap)) wanted = static_cast<std::size_t>(thread_cap);
    // A single helper would only take turns with the run's own thread.
    return wanted < 2 ? 0 : wanted;
}

}  // namespace

void TimePrefetch::start(const Database& db, int thread_cap, SystemHandle directory) {
    // Counting the targets walks every record once: not worth it when no
    // number of them would bring two helpers (one processor, say).
    if (serving_ || thread_cap == 1) return;
    directory_ = directory;
    db_ = &db;
    if (helpers_wanted(SIZE_MAX, thread_cap) == 0) return serve_on_own_thread();
    std::size_t targets = 0;
    for (const Target* t = db.target_list; t; t = t->next) ++targets;
    std::size_t wanted = helpers_wanted(targets, thread_cap);
    if (wanted == 0) return serve_on_own_thread();
    wanted_ = wanted;
    if (!start_helpers()) return serve_on_own_thread();
    chunk_count_ = (targets + CHUNK_SIZE - 1) / CHUNK_SIZE;
    chunks_ = static_cast<Chunk*>(alloc_or_die(chunk_count_ * sizeof(Chunk)));
    std::size_t index = 0;
    for (Target* t = db.target_list; t; t = t->next, ++index) {
        if (index % CHUNK_SIZE == 0) chunks_[index / CHUNK_SIZE] = Chunk{t, 0};
        ++chunks_[index / CHUNK_SIZE].count;
        // Before the helpers start, which orders these stores before theirs.
        t->prefetch_state = has_wildcards(t->name()) ? NOT_QUEUED : QUEUED;
    }
    with_helpers_ = true;
    serving_ = true;
    stopping_.store(false, std::memory_order_relaxed);
    quitting_.store(false, std::memory_order_relaxed);
    next_chunk_.store(0, std::memory_order_relaxed);
    busy_.store(slots_, std::memory_order_relaxed);
    std::size_t started = threads_.start(slots_, read_ahead, this);
    // Whatever did not start leaves its targets queued: their lookups ask.
    if (started < slots_) finish_reading(slots_ - started);
    if (started == 0) stop();
}

void TimePrefetch::finish_reading(std::size_t helpers) {
    if (busy_.fetch_sub(helpers, std::memory_order_acq_rel) == helpers) busy_.notify_all();
}

void TimePrefetch::wait_until_idle() {
    for (std::size_t busy = busy_.load(std::memory_order_acquire); busy != 0;
         busy = busy_.load(std::memory_order_acquire))
        busy_.wait(busy, std::memory_order_acquire);
}

bool TimePrefetch::start_helpers() {
    slots_ = take_worker_slots(wanted_);
    if (slots_ >= 2) return true;
    release_worker_slots(slots_);
    slots_ = 0;
    return false;
}

void TimePrefetch::serve_on_own_thread() {
    serving_ = true;
    on_own_thread_ = true;
}

std::size_t TimePrefetch::read_list(const DependencyNode* first, std::size_t count) {
    std::size_t passed = 0;
    for (const DependencyNode* n = first; n && passed < count; n = n->next, ++passed) read_here(n->target);
    return passed;
}

void TimePrefetch::read_here(Target* target) const {
    if (target->time != TIME_UNKNOWN || target->prefetch_state != NOT_QUEUED || has_wildcards(target->name()))
        return;
    target->prefetch_state = read_state(target);
}

void TimePrefetch::stop() {
    serving_ = false;
    on_own_thread_ = false;
    resumable_ = false;
    with_helpers_ = false;
    stopping_.store(true, std::memory_order_relaxed);
    quitting_.store(true, std::memory_order_relaxed);
    round_.fetch_add(1, std::memory_order_release);
    round_.notify_all();
    threads_.join();
    release_worker_slots(slots_);
    slots_ = 0;
    free_block(chunks_);
    chunks_ = nullptr;
    chunk_count_ = 0;
}

void TimePrefetch::pause() {
    if (!resumable_) return stop();
    serving_ = false;
    on_own_thread_ = false;
    asked_while_paused_ = 0;
    // The helpers wait for the next round: starting them again would cost
    // more than the lookups they save after one changed file.
    stopping_.store(true, std::memory_order_relaxed);
    wait_until_idle();
}

void TimePrefetch::resume() {
    asked_while_paused_ = 0;
    if (!with_helpers_) {
        forget_reads_in_list();
        return serve_on_own_thread();
    }
    if (threads_.count() == 0) return;
    forget_reads_in_chunks();
    next_chunk_.store(0, std::memory_order_relaxed);
    stopping_.store(false, std::memory_order_relaxed);
    busy_.store(threads_.count(), std::memory_order_relaxed);
    serving_ = true;
    round_.fetch_add(1, std::memory_order_release);
    round_.notify_all();
}

// The helpers are idle: the states need no atomic steps, and the next
// round's start orders these stores before their reads.
void TimePrefetch::forget_reads_in_chunks() {
    for (std::size_t k = 0; k < chunk_count_; ++k) {
        Target* t = chunks_[k].first;
        for (std::size_t i = 0;; t = t->next) {
            // A target whose time the walk holds is never asked again but
            // by its own commands' end: that lookup asks the file system.
            if (t->prefetch_state != NOT_QUEUED) t->prefetch_state = t->time == TIME_UNKNOWN ? QUEUED : NOT_QUEUED;
            if (++i == chunks_[k].count) break;
        }
    }
}

void TimePrefetch::forget_reads_in_list() {
    for (Target* t = db_->target_list; t; t = t->next) t->prefetch_state = NOT_QUEUED;
}

void TimePrefetch::read_ahead(void* self) {
    auto& prefetch = *static_cast<TimePrefetch*>(self);
    for (uint32_t round = 0;; round = prefetch.round_.load(std::memory_order_acquire)) {
        if (prefetch.quitting_.load(std::memory_order_relaxed)) return;
        prefetch.read_round();
        prefetch.finish_reading(1);
        prefetch.round_.wait(round, std::memory_order_acquire);
    }
}

void TimePrefetch::read_round() {
    for (;;) {
        std::size_t k = next_chunk_.fetch_add(1, std::memory_order_relaxed);
        if (k >= chunk_count_) return;
        Chunk chunk = chunks_[k];
        Target* t = chunk.first;
        for (std::size_t i = 0;; t = t->next) {
            if (stopping_.load(std::memory_order_relaxed)) return;
            read_one(t);
            // The last one's next is never read: the run's thread may be
            // appending behind the list's tail.
            if (++i == chunk.count) break;
        }
    }
}

void TimePrefetch::read_one(Target* target) const {
    auto state = state_of(target);
    uint8_t queued = QUEUED;
    if (!state.compare_exchange_strong(queued, READING, std::memory_order_relaxed)) return;
    state.store(read_state(target), std::memory_order_release);
}

uint8_t TimePrefetch::read_state(Target* target) const {
    FileFacts facts = look_up_file(directory_, target->name(), SymbolicLinks::followed);
    uint8_t result;
    if (facts.exists) {
        int64_t nanoseconds;
        bool fits = !__builtin_mul_overflow(facts.modified.seconds, NANOS_PER_SECOND, &nanoseconds) &&
                    !__builtin_add_overflow(nanoseconds, static_cast<int64_t>(facts.modified.nanoseconds),
                                            &nanoseconds);
        target->prefetched_time = nanoseconds;
        result = fits ? EXISTS : FAILED;
    } else {
        int error = last_error();
        result = (error == ENOENT || error == ENOTDIR) ? MISSING : FAILED;
    }
    return result;
}

bool TimePrefetch::prefetched(const Target* target, bool& missing, int64_t& raw_time) {
    if (!serving_) {
        if (!resumable_ || ++asked_while_paused_ < RESUME_AFTER_LOOKUPS) return false;
        resume();
        if (!serving_) return false;
    }
    auto shared = state_of(target);
    uint8_t state = shared.load(std::memory_order_acquire);
    if (state == QUEUED && shared.compare_exchange_strong(state, NOT_QUEUED, std::memory_order_acquire))
        return false;
    // One stat() of the helper's is left to wait for.
    while (state == READING) {
        std::this_thread::yield();
        state = shared.load(std::memory_order_acquire);
    }
    if (state == MISSING) {
        missing = true;
        return true;
    }
    if (state != EXISTS) return false;
    missing = false;
    raw_time = target->prefetched_time;
    return true;
}

FileTime target_time(const Target* target) {
    bool missing;
    int64_t raw_time;
    if (!run().prefetch.prefetched(target, missing, raw_time)) return file_time(target->name());
    if (missing) return TIME_MISSING;
    return reported_file_time(target->name(), raw_time);
}

void before_carrying_out() { run().prefetch.pause(); }

}  // namespace tarvo
