/*
 * Builds the line piece by piece in a fixed key order, with the event's text, file and target
 * going through one escaping routine.
 */
#include "json_message.h"

#include <cstdio>

namespace tarvo_cli {
namespace {

void append_string(std::string& out, const char* text) {
    if (!text) {
        out += "null";
        return;
    }
    out += '"';
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += static_cast<char>(*p);
        } else if (*p >= 0x20 && *p < 0x7F) {
            out += static_cast<char>(*p);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(*p));
            out += escape;
        }
    }
    out += '"';
}

}  // namespace

std::string problem_json(const TarvoProblemEvent& event) {
    std::string out = "{\"kind\":" + std::to_string(event.kind) + ",\"kind_name\":";
    if (event.kind == MESSAGE_ERROR) out += "\"error\"";
    else if (event.kind == MESSAGE_COMMAND_FAILED) out += "\"command-failed\"";
    else out += "null";
    out += ",\"text\":";
    // A missing text becomes an empty string, while a missing file or target is written as null.
    append_string(out, event.text ? event.text : "");
    out += ",\"file\":";
    append_string(out, event.file);
    out += ",\"line\":" + std::to_string(event.line) + ",\"target\":";
    append_string(out, event.target);
    if (event.kind == MESSAGE_COMMAND_FAILED) out += ",\"status\":" + std::to_string(event.status);
    out += "}\n";
    return out;
}

}  // namespace tarvo_cli
