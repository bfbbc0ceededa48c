// Diagnostics as JSON lines, for editors and IDEs that read the problems of a
// build from tarvo's standard error.
#pragma once

#include <optional>
#include <string>

#include "tarvo/tarvo.h"

namespace tarvo_cli {

// One JSON object on one line, LF included:
// {"kind":0,"kind_name":"command-failed","text":"cc --- errorlevel 1",
//  "file":null,"line":-1,"target":"uncompr.o","status":1}
// "kind" is the record's number, "kind_name" "error" or "command-failed"
// (null for a kind this host does not know), "file" null when the record
// has no file name, "target" the target whose command failed or null, and
// "status" is there only for a failed command (null if its text holds
// none). Every byte outside printable ASCII is written as \u00XX, so any
// makefile name or message gives valid JSON (a byte above 0x7F reads back as
// the code point of the same number).
std::string message_json(const MessageRecord& record, const char* target);

// The status in a failed command's text "NAME --- errorlevel STATUS".
std::optional<int> failed_command_status(const char* text);

}  // namespace tarvo_cli
