/*
 * Builds the JSON line field by field in a fixed order, with append_string quoting the texts. The
 * status does not come from a field of the record: it is parsed back out of the failed command's
 * text.
 */
#include "json_message.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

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

std::optional<int> failed_command_status(const char* text) {
    static const std::string MARK = " --- errorlevel ";
    std::string line = text ? text : "";
    // The last mark counts, so a command name that holds the mark itself does not mislead the
    // parse.
    std::size_t at = line.rfind(MARK);
    if (at == std::string::npos) return std::nullopt;
    const char* digits = line.c_str() + at + MARK.size();
    char* end = nullptr;
    long status = std::strtol(digits, &end, 10);
    // No digits, or anything after them, gives no status: "1 x" is not read as 1. The range test
    // keeps the cast from changing the value.
    if (end == digits || *end != '\0' || status < INT_MIN || status > INT_MAX) return std::nullopt;
    return static_cast<int>(status);
}

std::string message_json(const MessageRecord& record, const char* target) {
    std::string out = "{\"kind\":" + std::to_string(record.kind) + ",\"kind_name\":";
    if (record.kind == MESSAGE_ERROR) out += "\"error\"";
    else if (record.kind == MESSAGE_COMMAND_FAILED) out += "\"command-failed\"";
    else out += "null";
    out += ",\"text\":";
    // A missing text becomes an empty string, while a missing file or target becomes null.
    append_string(out, record.text ? record.text : "");
    out += ",\"file\":";
    append_string(out, record.file_name);
    out += ",\"line\":" + std::to_string(record.line) + ",\"target\":";
    append_string(out, target);
    if (record.kind == MESSAGE_COMMAND_FAILED) {
        std::optional<int> status = failed_command_status(record.text);
        out += ",\"status\":" + (status ? std::to_string(*status) : std::string("null"));
    }
    out += "}\n";
    return out;
}

}  // namespace tarvo_cli
