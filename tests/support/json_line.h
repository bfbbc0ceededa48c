// A strict reader for the flat JSON objects of `tarvo --json`: string, number
// and null values only. It refuses anything that is not valid JSON, and also
// any byte outside printable ASCII, which the command promises never to write.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace tarvo_test {

struct JsonValue {
    enum Kind { STRING, NUMBER, NULL_VALUE } kind;
    std::string text;  // the string, decoded (a \u00XX escape gives the byte XX)
    long long number = 0;
};

// The object on one line, or nothing when the line is not such an object.
std::optional<std::map<std::string, JsonValue>> parse_json_object(const std::string& line);

}  // namespace tarvo_test
