// JSON text for the command's output files.
#pragma once

#include <string>
#include <string_view>

namespace tarvo_cli {

// text as a JSON string, quotes included: the quote, the backslash and every
// control character escaped; other bytes as they are (the build's own
// texts, UTF-8 when they are anything but ASCII).
void append_json_string(std::string& out, std::string_view text);

}  // namespace tarvo_cli
