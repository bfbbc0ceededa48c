// Diagnostics as JSON lines, for editors and IDEs that read the problems of a
// build from tarvo's standard error.
#pragma once

#include <string>

#include "tarvo/tarvo.h"

namespace tarvo_cli {

// One JSON object on one line, LF included:
// {"kind":2,"text":"...","file":"makefile","line":3}, "file" null when the
// record has no file name. Every byte outside printable ASCII is written as
// \u00XX, so any makefile name or message gives valid JSON (a byte above 0x7F
// reads back as the code point of the same number).
std::string message_json(const MessageRecord& record);

// The message_fn of --json: the line on standard error.
void print_message_json(const MessageRecord* record);

}  // namespace tarvo_cli
