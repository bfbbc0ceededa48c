// The two halves of one visit of a target: what comes before its
// dependencies are made and what comes after. The serial walk and the
// parallel scheduler share them, so both decide every target alike.
#pragma once

#include <cstddef>

#include "makefile/database.h"

namespace tarvo {

// One pending visit.
struct VisitFrame {
    Target* target;
    DependencyNode* next_dependency;  // the dependency to make next
    int result;
    // Dependencies from next_dependency on whose times were read ahead.
    std::size_t read_ahead = 0;
    // The targets the build log recorded as read by the target's commands,
    // walked after its own dependencies (take_recorded_dependencies).
    DependencyList recorded{};
    bool recorded_taken = false;
    // Recorded dependencies left out because they would close a cycle:
    // they decide nothing either.
    DependencyList left_out{};
};

// The automatic macros the walk sets at every visit, looked up once a walk.
struct AutomaticMacros {
    Macro* dollar = macro_handle("$");
    Macro* newer = macro_handle("?");
    Macro* all = macro_handle("**");
};

struct Instance;

// Where a target that must be made goes: run_commands in a serial run, a
// new job in a parallel one. The walk that visits is handed it.
class CommandsRunner {
public:
    // Gives what run_commands would give.
    virtual int run_commands(Target* target) = 0;

protected:
    ~CommandsRunner() = default;
};

constexpr int PENDING = -1;  // the visit goes on with the target's dependencies

// Steps before the dependencies: the cycle check, the macros reset, and the
// targets that need no dependency walk. Returns the visit's result, or
// PENDING.
int begin_visit(Instance& r, const AutomaticMacros& automatic, Target* target, CommandsRunner& runner);

// Once the frame's own dependencies are all finished: points next_dependency
// at the recorded dependencies of its target that the makefile can make, so
// that a generated header is brought up to date before the target is
// decided. Where skip_in_progress, one whose visit goes on (an ancestor in a
// serial walk) would close a cycle and is left out, with a -d line. False
// when there are none, or they were taken already.
bool take_recorded_dependencies(Instance& r, VisitFrame& frame, bool skip_in_progress);

// Leaves a recorded dependency out of the frame's walk and decision, with a
// -d line: it would close a cycle.
void leave_out_recorded(VisitFrame& frame, Target* dependency);

// Steps after the dependencies (all finished): time comparison, $** and $?,
// and the target's own commands. Returns the visit's result.
int finish_visit(Instance& r, const AutomaticMacros& automatic, VisitFrame& frame,
                 CommandsRunner& runner);

}  // namespace tarvo
