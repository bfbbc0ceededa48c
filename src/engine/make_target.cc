// The dependency walk. It is the recursive algorithm "make the dependencies,
// then compare times" unrolled onto an explicit stack: each VisitFrame is one
// pending call, and a child's result is folded into its parent exactly where
// the recursive call would have returned, so visit order, macro definitions
// and output are those of the recursion.
#include "engine/make_target.h"

#include <vector>

#include "engine/run_commands.h"
#include "engine/time_prefetch.h"
#include "engine/visit.h"
#include "host/instance.h"

namespace tarvo {

namespace {

// Dependencies whose times the walk reads at a time when no helper reads
// them: enough for the system's lookups to run back to back, few enough
// that a command, which ends the serving, leaves little read for nothing.
constexpr std::size_t READ_AHEAD_WINDOW = 64;

// A serial walk carries each target's commands out at once.
class SerialCommands final : public CommandsRunner {
public:
    int run_commands(Target* target) override { return tarvo::run_commands(target); }
};

}  // namespace

int make_target(Target* goal) {
    Instance& r = run();
    const AutomaticMacros automatic;
    SerialCommands commands;
    std::vector<VisitFrame, RunAllocator<VisitFrame>> stack;
    int result = begin_visit(r, automatic, goal, commands);
    if (result != PENDING) return result;
    ++goal->in_progress;
    stack.push_back(VisitFrame{goal, goal->dependencies.head, 0});
    for (;;) {
        VisitFrame& frame = stack.back();
        if (DependencyNode* node = frame.next_dependency) {
            if (frame.read_ahead == 0) frame.read_ahead = r.prefetch.read_list_ahead(node, READ_AHEAD_WINDOW);
            int child = begin_visit(r, automatic, node->target, commands);
            if (child == PENDING) {
                ++node->target->in_progress;
                stack.push_back(VisitFrame{node->target, node->target->dependencies.head, 0});
                continue;
            }
            result = child;
        } else if (take_recorded_dependencies(r, frame, true)) {
            continue;
        } else {
            --frame.target->in_progress;
            result = finish_visit(r, automatic, frame, commands);
            stack.pop_back();
            if (stack.empty()) return result;
        }
        // result is the finished visit of the top frame's next dependency.
        VisitFrame& parent = stack.back();
        parent.result |= result;
        parent.next_dependency = parent.next_dependency->next;
        if (parent.read_ahead) --parent.read_ahead;
    }
}

}  // namespace tarvo
