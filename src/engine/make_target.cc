// The dependency walk. It is the recursive algorithm "make the dependencies,
// then compare times" unrolled onto an explicit stack: each Frame is one
// pending call, and a child's result is folded into its parent exactly where
// the recursive call would have returned, so visit order, macro definitions
// and output are those of the recursion.
#include "engine/make_target.h"

#include <cstring>
#include <vector>

#include "driver/diagnostics.h"
#include "engine/file_time.h"
#include "engine/time_prefetch.h"
#include "exec/run_commands.h"
#include "host/instance.h"
#include "host/output.h"

namespace tarvo {

namespace {

struct Frame {
    Target* target;
    DependencyNode* next_dependency;  // the dependency to make next
    int result;
    std::size_t all_size;  // the all-dependencies text, without its NUL
};

// Releases a temporary dependency list on every way out.
struct TemporaryList {
    DependencyList list{};
    TemporaryList() = default;
    ~TemporaryList() { free_dependency_list(list); }
    TemporaryList(const TemporaryList&) = delete;
    TemporaryList& operator=(const TemporaryList&) = delete;
};

// The automatic macros the walk sets at every visit, looked up once a run.
struct Automatic {
    Macro* dollar = macro_handle("$");
    Macro* newer = macro_handle("?");
    Macro* all = macro_handle("**");
};

// The names of a list, each followed by one blank, written into the
// macro's own block (total: the names' lengths plus one each).
void set_names(Macro* macro, const DependencyList& list, std::size_t total) {
    char* text = macro_value_room(macro, total);
    if (!text) return;
    for (const DependencyNode* n = list.head; n; n = n->next) {
        std::size_t length = std::strlen(n->target->name);
        std::memcpy(text, n->target->name, length);
        text[length] = ' ';
        text += length + 1;
    }
    *text = '\0';
}

constexpr int PENDING = -1;  // the visit goes on with the target's dependencies

// Steps before the dependencies: the cycle check, the macros reset, and the
// targets that need no dependency walk. Returns the visit's result, or
// PENDING.
int begin_visit(Instance& r, const Automatic& automatic, Target* target) {
    if (target->in_progress) fatal_error("circular dependency for '%s'", target->name);
    set_macro_value(automatic.dollar, "$", 1);
    set_macro_value(automatic.newer, "", 0);
    set_macro_value(automatic.all, "", 0);
    Database& db = r.db;
    if (!has_commands(target)) {
        if (target->time <= TIME_MISSING) target->time = target_time(target);
        if (target->dependencies.head) return PENDING;
        if (target->time != TIME_MISSING) return 0;
        Target* lender = db.default_target;
        if (!lender || !has_commands(lender)) fatal_error("don't know how to make '%s'", target->name);
        // Lent for the rest of the run: later visits run it again.
        release_commands(target->commands);
        target->commands = lender->commands;
        hold_commands(target->commands);
        return run_commands(target);
    }
    if (!target->dependencies.head) return run_commands(target);
    return PENDING;
}

// Whether dependency is newer than target, looking the target's own time up
// afresh the first time one compares newer.
bool is_newer(Target* target, const Target* dependency, bool& looked_up) {
    if (dependency->time <= target->time) return false;
    if (looked_up) return true;
    target->time = target_time(target);
    looked_up = true;
    return dependency->time > target->time;
}

// Steps after the dependencies: time comparison, $** and $?, and the
// target's own commands.
int finish_visit(Instance& r, const Automatic& automatic, const Frame& frame) {
    Target* target = frame.target;
    bool debug = r.options.debug;
    bool looked_up = false;
    TemporaryList newer;
    std::size_t newer_size = 0;
    for (DependencyNode* n = target->dependencies.head; n; n = n->next) {
        Target* dependency = n->target;
        if (dependency->time == TIME_UNKNOWN) dependency->time = target_time(dependency);
        if (!is_newer(target, dependency, looked_up)) continue;
        if (debug) {
            if (target->time == TIME_MISSING)
                print_out("File '%s' doesn't exist\n", target->name);
            else
                print_out("file '%s' is older than '%s'\n", target->name, dependency->name);
        }
        add_dependency(newer.list, dependency);
        newer_size += std::strlen(dependency->name) + 1;
    }
    set_names(automatic.all, target->dependencies, frame.all_size);
    if (newer.list.head) {
        set_names(automatic.newer, newer.list, newer_size);
        free_dependency_list(newer.list);
        return run_commands(target) | frame.result;
    }
    if (!looked_up) target->time = target_time(target);
    return frame.result;
}

}  // namespace

int make_target(Target* goal) {
    Instance& r = run();
    const Automatic automatic;
    std::vector<Frame, RunAllocator<Frame>> stack;
    int result = begin_visit(r, automatic, goal);
    if (result != PENDING) return result;
    ++goal->in_progress;
    stack.push_back(Frame{goal, goal->dependencies.head, 0, 0});
    for (;;) {
        Frame& frame = stack.back();
        if (DependencyNode* node = frame.next_dependency) {
            int child = begin_visit(r, automatic, node->target);
            if (child == PENDING) {
                ++node->target->in_progress;
                stack.push_back(Frame{node->target, node->target->dependencies.head, 0, 0});
                continue;
            }
            result = child;
        } else {
            --frame.target->in_progress;
            result = finish_visit(r, automatic, frame);
            stack.pop_back();
            if (stack.empty()) return result;
        }
        // result is the finished visit of the top frame's next dependency.
        Frame& parent = stack.back();
        parent.result |= result;
        parent.all_size += std::strlen(parent.next_dependency->target->name) + 1;
        parent.next_dependency = parent.next_dependency->next;
    }
}

}  // namespace tarvo
