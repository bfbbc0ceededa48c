// Diagnostics as JSON lines, for editors and IDEs that read the problems of a
// build from tarvo's standard error.
#pragma once

#include <string>

#include "tarvo/tarvo.h"

namespace tarvo_cli {

// One JSON object on one line, LF included:
// {"kind":0,"kind_name":"command-failed","text":"cc --- errorlevel 1",
//  "file":"makefile","line":9,"target":"uncompr.o","status":1}
// "kind" is the event's number, "kind_name" "error" or "command-failed"
// (null for a kind this host does not know), "file" null when the event has
// no place, "target" the target whose commands were running or null, and
// "status" is there only for a failed command. Every byte outside printable
// ASCII is written as \u00XX, so any makefile name or message gives valid
// JSON (a byte above 0x7F reads back as the code point of the same number).
std::string problem_json(const TarvoProblemEvent& event);

}  // namespace tarvo_cli
