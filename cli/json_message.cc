#include "json_message.h"

#include <cstdio>

#include "console_output.h"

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

std::string message_json(const MessageRecord& record) {
    std::string out = "{\"kind\":" + std::to_string(record.kind) + ",\"text\":";
    append_string(out, record.text ? record.text : "");
    out += ",\"file\":";
    append_string(out, record.file_name);
    out += ",\"line\":" + std::to_string(record.line) + "}\n";
    return out;
}

void print_message_json(const MessageRecord* record) {
    if (!record) return;
    // A host function must not throw into the library: with no memory for
    // the line, the message is not shown.
    try {
        std::string line = message_json(*record);
        write_all(2, line.data(), line.size());
    } catch (...) {
    }
}

}  // namespace tarvo_cli
