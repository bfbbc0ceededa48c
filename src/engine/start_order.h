// Which of the targets a parallel build has decided to make starts next.
//
// With durations in the build log, the walk decides targets ahead of the
// free slots and they wait here: the one with the longest remaining path
// starts first, its own recorded duration plus the longest remaining path
// of the targets that depend on it, over the goals' whole graph, so that a
// long chain written last in the makefile does not finish last. A target
// without a duration counts as the mean of those that have one. Without any
// duration the walk keeps the makefile's order and nothing waits here.
//
// Targets whose commands hold a "del" or "set" line change what the lines
// after them see: no target starts before one of them that was decided
// earlier, nor after one decided later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "makefile/database.h"
#include "runtime/memory.h"
#include "runtime/pointer_map.h"

namespace tarvo {

struct ScheduledVisit;

// The remaining path of every target of the goals' graph, in nanoseconds.
class RemainingPaths {
public:
    // Walks the goals' graph (declared dependencies, and the recorded ones
    // the makefile can make) with the durations of the run's build log.
    // False, and nothing kept, when the log knows no duration.
    bool compute();
    // 0 for a target the walk did not reach.
    int64_t of(const Target* target) const;

    RemainingPaths() = default;
    ~RemainingPaths() { index_.clear(); }
    RemainingPaths(const RemainingPaths&) = delete;
    RemainingPaths& operator=(const RemainingPaths&) = delete;

private:
    struct Node;
    // Each target's place in paths_, plus one.
    PointerMap index_;
    std::vector<int64_t, RunAllocator<int64_t>> paths_;
};

// A decided target waiting for a slot, with the automatic macros its visit
// set ($$, $?, $**), which later visits overwrite.
class ReadyTarget {
public:
    ReadyTarget(Target* target, ScheduledVisit* visit, int64_t path, uint64_t order);
    ReadyTarget(ReadyTarget&& other) noexcept;
    ReadyTarget& operator=(ReadyTarget&& other) noexcept;
    ~ReadyTarget();

    // Defines the macros again as the visit left them.
    void restore_macros() const;
    Target* target() const { return target_; }
    ScheduledVisit* visit() const { return visit_; }
    // Starts before other: a longer path, else decided first.
    bool before(const ReadyTarget& other) const {
        return path_ != other.path_ ? path_ > other.path_ : order_ < other.order_;
    }

private:
    static constexpr int MACROS = 3;
    Target* target_;
    ScheduledVisit* visit_;
    int64_t path_;
    uint64_t order_;
    char* macros_[MACROS] = {};
};

// Whether a target's commands hold a "del" or "set" line: lines whose
// first word only an expansion gives are expanded to tell.
bool changes_what_others_see(const Target* target);

class StartOrder {
public:
    StartOrder() = default;
    StartOrder(const StartOrder&) = delete;
    StartOrder& operator=(const StartOrder&) = delete;

    // Whether the run reorders: decided once, at the first target decided,
    // before the first job starts.
    bool reorders();
    // Takes a target just decided, with the macros as its visit set them.
    void add(Target* target, ScheduledVisit* visit);
    bool empty() const { return waiting_ == 0; }
    // The target to start next; not empty().
    ReadyTarget take();

private:
    using Heap = std::vector<ReadyTarget, RunAllocator<ReadyTarget>>;
    // The targets decided between two that change what others see, and the
    // one that closes the stretch, which starts once they all have.
    struct Stretch {
        Heap heap;
        Heap closing;  // none or one
    };

    bool decided_ = false;
    bool reorders_ = false;
    RemainingPaths paths_;
    std::deque<Stretch, RunAllocator<Stretch>> stretches_;
    std::size_t waiting_ = 0;
    uint64_t decisions_ = 0;
};

}  // namespace tarvo
