/*
 * Ranks decided targets by an estimated remaining path and hands them out one at a time. The first
 * reorders() call numbers the goals' graph and computes the paths from the log's durations. add()
 * then looks up a target's path, copies the macros as they stand and files the target in the last
 * stretch. take() works from the front stretch: its heap first, then the target that closes it. A
 * call to restore_macros() on the result brings the copied macros back.
 */
#include "engine/start_order.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/run_commands.h"
#include "engine/target_log.h"
#include "host/instance.h"
#include "makefile/expand.h"
#include "makefile/text.h"
#include "runtime/owned_text.h"

namespace tarvo {

namespace {

template <class T>
using RunVector = std::vector<T, RunAllocator<T>>;

constexpr int64_t UNKNOWN = -1;

const char* const SAVED_MACROS[] = {"$", "?", "**"};

// A recorded duration of 0 is none: a record adopted without running
// anything holds 0.
int64_t recorded_duration(const Target* target) {
    // Without commands the cost is a known 0, not UNKNOWN, so such a target never gets the mean
    // and only passes on the path above it.
    if (!has_commands(target)) return 0;
    LogRecord record = run().target_log.log.find(target->name());
    if (!record || record.kind() != LogKind::ended || !record.succeeded() || record.duration() == 0) return UNKNOWN;
    // The cap lets 1024 of the largest durations be added up before an int64_t overflows, which
    // the sums in compute() rely on.
    return static_cast<int64_t>(std::min<uint64_t>(record.duration(), INT64_MAX / 1024));
}

bool is_environment_word(const char* word, std::size_t length) {
    return length == 3 && (equal_folded(word, "del", 3) || equal_folded(word, "set", 3));
}

// Whether the line runs inside the library as "del" or "set" does: its
// first word after the rule flags, and no "+" sends it to the interpreter.
bool is_environment_line(const Target* target, const char* text) {
    const char* at = skip_white(text);
    bool interpreter = false;
    for (;; ++at) {
        // The flags may come in any order, so a "+" counts wherever it stands among them: "-@+set"
        // goes to the interpreter.
        if (*at == '+') interpreter = true;
        else if (*at != '@' && *at != '-' && *at != '*') break;
    }
    if (interpreter) return false;
    at = skip_white(at);
    const char* end = at;
    while (*end && !is_white(*end)) ++end;
    std::size_t length = static_cast<std::size_t>(end - at);
    if (!std::memchr(at, '$', length)) return is_environment_word(at, length);
    // The whole rest of the line is expanded, not just the word: a macro's value may itself hold
    // blanks, as when $(X) gives "set A=1" and the first word is then "set".
    define_target_macros(target);
    OwnedText line(expand_macros(at));
    const char* word = skip_white(line.text);
    const char* word_end = word;
    while (*word_end && !is_white(*word_end)) ++word_end;
    return is_environment_word(word, static_cast<std::size_t>(word_end - word));
}

}  // namespace

struct RemainingPaths::Node {
    const Target* target;
    uint32_t first_edge = 0;
    uint32_t edge_count = 0;
    uint8_t state = 0;  // 0 not reached, 1 on the walk's stack, 2 done
    int64_t duration = 0;
};

bool RemainingPaths::compute() {
    const Instance& r = run();
    if (!target_log_in_use()) return false;
    RunVector<Node> nodes;
    RunVector<uint32_t> edges;
    auto node_of = [&](const Target* target) {
        // The map holds a node's number plus one, as a pointer, so that node 0 differs from the
        // null of a target not found.
        if (void* found = index_.find(target)) return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(found) - 1);
        nodes.push_back(Node{target});
        index_.set(target, reinterpret_cast<void*>(static_cast<uintptr_t>(nodes.size())));
        return static_cast<uint32_t>(nodes.size() - 1);
    };
    auto enter = [&](uint32_t n) {
        const Target* target = nodes[n].target;
        uint32_t first = static_cast<uint32_t>(edges.size());
        for (const DependencyNode* d = target->dependencies.head; d; d = d->next) edges.push_back(node_of(d->target));
        for_each_recorded_target(target, [&](Target* recorded) { edges.push_back(node_of(recorded)); });
        // Taken only now: node_of() may have grown nodes above, which would leave an earlier
        // reference dangling. The edges of one node lie side by side, because children are entered
        // only after this call.
        Node& node = nodes[n];
        node.first_edge = first;
        node.edge_count = static_cast<uint32_t>(edges.size()) - first;
        node.state = 1;
        node.duration = recorded_duration(target);
    };
    // Depth first from the goals: each target after every one it depends
    // on, so that reversed, each comes before its dependencies. An edge back
    // to a target on the stack (a cycle, which the walk reports) is not
    // followed.
    RunVector<uint32_t> post_order;
    struct Place {
        uint32_t node;
        uint32_t next_edge;
    };
    // An explicit stack, so a long dependency chain does not deepen the call stack.
    RunVector<Place> stack;
    for (const DependencyNode* goal = r.db.goal_list.head; goal; goal = goal->next) {
        if (goal->target == r.db.default_target) continue;
        uint32_t g = node_of(goal->target);
        if (nodes[g].state != 0) continue;
        enter(g);
        stack.push_back({g, nodes[g].first_edge});
        while (!stack.empty()) {
            Place& top = stack.back();
            const Node& node = nodes[top.node];
            if (top.next_edge < node.first_edge + node.edge_count) {
                // Advanced before the pushes below: they may move both vectors, after which top
                // and node must not be used.
                uint32_t child = edges[top.next_edge++];
                if (nodes[child].state == 0) {
                    enter(child);
                    stack.push_back({child, nodes[child].first_edge});
                }
                continue;
            }
            nodes[top.node].state = 2;
            post_order.push_back(top.node);
            stack.pop_back();
        }
    }
    int64_t known = 0;
    int64_t total = 0;
    for (const Node& node : nodes) {
        if (node.duration <= 0) continue;
        ++known;
        total += node.duration;
    }
    // With the index emptied, of() gives 0 for every target.
    if (known == 0) {
        index_.clear();
        return false;
    }
    int64_t mean = total / known;
    paths_.assign(nodes.size(), 0);
    RunVector<int64_t> above(nodes.size(), 0);  // the longest path of a target that depends on it
    // Dependents come first, so above[] is final when a node reads it. If A (5) needs B (3) and C
    // (unknown), the mean is 4, A's path is 5, B's is 3 + 5 = 8 and C's 4 + 5 = 9: C goes before
    // B.
    for (auto it = post_order.rbegin(); it != post_order.rend(); ++it) {
        const Node& node = nodes[*it];
        int64_t path = (node.duration == UNKNOWN ? mean : node.duration) + above[*it];
        paths_[*it] = path;
        for (uint32_t e = node.first_edge; e < node.first_edge + node.edge_count; ++e)
            above[edges[e]] = std::max(above[edges[e]], path);
    }
    return true;
}

int64_t RemainingPaths::of(const Target* target) const {
    void* found = index_.find(target);
    return found ? paths_[reinterpret_cast<uintptr_t>(found) - 1] : 0;
}

// Must run before another visit overwrites the macros. An undefined macro is kept as an empty
// string, so restoring defines it as empty.
ReadyTarget::ReadyTarget(Target* target, ScheduledVisit* visit, int64_t path, uint64_t order)
    : target_(target), visit_(visit), path_(path), order_(order) {
    for (int i = 0; i < MACROS; ++i) {
        const char* value = lookup_macro(SAVED_MACROS[i]);
        macros_[i] = dup_string(value ? value : "");
    }
}

ReadyTarget::ReadyTarget(ReadyTarget&& other) noexcept
    : target_(other.target_), visit_(other.visit_), path_(other.path_), order_(other.order_) {
    // The null left behind keeps the two destructors from freeing the same block.
    for (int i = 0; i < MACROS; ++i) macros_[i] = std::exchange(other.macros_[i], nullptr);
}

ReadyTarget& ReadyTarget::operator=(ReadyTarget&& other) noexcept {
    // Without this test a self-move would free the macros it is about to keep.
    if (this == &other) return *this;
    target_ = other.target_;
    visit_ = other.visit_;
    path_ = other.path_;
    order_ = other.order_;
    for (int i = 0; i < MACROS; ++i) {
        free_block(macros_[i]);
        macros_[i] = std::exchange(other.macros_[i], nullptr);
    }
    return *this;
}

ReadyTarget::~ReadyTarget() {
    for (char* macro : macros_) free_block(macro);
}

void ReadyTarget::restore_macros() const {
    for (int i = 0; i < MACROS; ++i) define_macro(SAVED_MACROS[i], macros_[i], false);
}

// Stops at the first such line. Testing a line whose first word holds a "$" defines this target's
// macros on the way.
bool changes_what_others_see(const Target* target) {
    if (!target->commands) return false;
    for (const CommandNode* line = target->commands->first; line; line = line->next)
        if (is_environment_line(target, command_text(line))) return true;
    return false;
}

bool StartOrder::reorders() {
    if (!decided_) {
        decided_ = true;
        reorders_ = paths_.compute();
    }
    return reorders_;
}

// A heap whose top starts first.
static bool starts_later(const ReadyTarget& a, const ReadyTarget& b) { return b.before(a); }

// If a, b, S and c are added and S holds a "set" line, the stretches are {a, b, closed by S} and
// {c}: a and b start by path, then S, then c. A second closing target in a row gets a stretch of
// its own with an empty heap.
void StartOrder::add(Target* target, ScheduledVisit* visit) {
    bool closes = changes_what_others_see(target);
    ReadyTarget ready(target, visit, paths_.of(target), decisions_++);
    if (stretches_.empty() || !stretches_.back().closing.empty()) stretches_.emplace_back();
    Stretch& last = stretches_.back();
    if (closes) {
        last.closing.push_back(std::move(ready));
    } else {
        last.heap.push_back(std::move(ready));
        std::push_heap(last.heap.begin(), last.heap.end(), starts_later);
    }
    ++waiting_;
}

// Needs a waiting target, since front() on an empty deque is undefined.
ReadyTarget StartOrder::take() {
    while (stretches_.front().heap.empty() && stretches_.front().closing.empty()) stretches_.pop_front();
    Stretch& first = stretches_.front();
    --waiting_;
    if (first.heap.empty()) {
        // Moved out first, because pop_front() destroys the stretch that owns it.
        ReadyTarget closing = std::move(first.closing.back());
        stretches_.pop_front();
        return closing;
    }
    // pop_heap() only moves the top to the back of the vector, from where it is taken and removed.
    std::pop_heap(first.heap.begin(), first.heap.end(), starts_later);
    ReadyTarget next = std::move(first.heap.back());
    first.heap.pop_back();
    return next;
}

}  // namespace tarvo
