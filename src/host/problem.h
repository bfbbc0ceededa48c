// A diagnostic or failed command as the run knows it. The host's
// MessageRecord and its TarvoProblemEvent are both made from one Problem,
// so that the two, and the printed line made from the same fields, never
// tell different stories.
#pragma once

#include <cstdint>

#include "tarvo/tarvo.h"

namespace tarvo {

struct Problem {
    uint16_t kind;                 // MESSAGE_ERROR or MESSAGE_COMMAND_FAILED
    const char* text;              // without any printed prefix
    const char* file = nullptr;    // the makefile line read, or the failed command's line
    int32_t line = -1;             // that line's own number; -1 with no file
    int32_t status = 1;            // a failed command's status; 1 for a diagnostic
    const char* reason = nullptr;  // why a failed command's program could not start
};

// The command line of a target running now: a problem raised meanwhile is
// that target's, in that job slot.
struct CommandPlace {
    const char* target;
    int32_t slot;      // 0 in a serial run
    const char* file;  // the line's makefile as written; nullptr: none known
    int32_t line;
};

// Makes place the run's command place for the scope's life (nullptr: none),
// then puts the one before it back.
class CommandPlaceScope {
public:
    explicit CommandPlaceScope(const CommandPlace* place);
    ~CommandPlaceScope();
    CommandPlaceScope(const CommandPlaceScope&) = delete;
    CommandPlaceScope& operator=(const CommandPlaceScope&) = delete;

private:
    const CommandPlace* outer_;
};

// The run's command place now, or nullptr outside every target's lines.
const CommandPlace* command_place();

// The record message_fn is told. It names a makefile only while one is
// read: a failed command's place is for problem_fn alone.
MessageRecord message_record(const Problem& problem);

// The event problem_fn is told, with the target and slot of place (nullptr:
// none, and slot -1).
TarvoProblemEvent problem_event(const Problem& problem, const CommandPlace* place);

}  // namespace tarvo
