// A strict reader of whole JSON documents (objects, arrays, strings,
// numbers, true, false, null), for the files the tarvo command writes.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_test {

struct Json {
    enum Kind { OBJECT, ARRAY, STRING, NUMBER, BOOLEAN, NULL_VALUE } kind = NULL_VALUE;
    std::map<std::string, Json> object;
    std::vector<Json> array;
    std::string text;  // a string, decoded to UTF-8
    double number = 0;
    bool boolean = false;

    // The member called key; a test fails on a missing one through at().
    const Json& operator[](const std::string& key) const { return object.at(key); }
    bool has(const std::string& key) const { return object.count(key) != 0; }
};

// The document, or nothing when the text is not exactly one JSON value
// (white space around it allowed).
std::optional<Json> parse_json(const std::string& text);

}  // namespace tarvo_test
