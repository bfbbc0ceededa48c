/*
 * Keeps the current run's command place as a chain of nested scopes, and turns one Problem into
 * the record or event a host callback receives.
 */
#include "host/problem.h"

#include "host/instance.h"

namespace tarvo {

// Only the pointer is kept, so place must outlive the scope, and nested scopes must end innermost
// first.
CommandPlaceScope::CommandPlaceScope(const CommandPlace* place) : outer_(run().command_place) {
    run().command_place = place;
}

CommandPlaceScope::~CommandPlaceScope() { run().command_place = outer_; }

const CommandPlace* command_place() { return run().command_place; }

MessageRecord message_record(const Problem& problem) {
    bool read = problem.kind == MESSAGE_ERROR && problem.file;
    MessageRecord record{};
    record.tag = 1;
    record.text = problem.text;
    record.kind = problem.kind;
    record.file_name = read ? problem.file : nullptr;
    record.line = read ? problem.line : -1;
    record.reserved1 = 0xFFFF;
    record.reserved2 = 0;
    return record;
}

TarvoProblemEvent problem_event(const Problem& problem, const CommandPlace* place) {
    TarvoProblemEvent event{};
    event.size = sizeof event;
    event.kind = problem.kind;
    event.text = problem.text;
    event.file = problem.file;
    event.line = problem.file ? problem.line : -1;
    event.status = problem.status;
    event.target = place ? place->target : nullptr;
    event.slot = place ? place->slot : -1;
    event.reserved = 0;
    event.reason = problem.reason;
    return event;
}

}  // namespace tarvo
