/*
 * Parses one line as a flat JSON object in a single pass from left to right. parse_json_object
 * checks the punctuation and calls Reader for the keys and values, which share one read position.
 * A failure anywhere gives nullopt for the whole line, so a half-read object never gets out. White
 * space between the parts is refused too, as nothing skips it.
 */
#include "support/json_line.h"

#include <cstdlib>

namespace tarvo_test {
namespace {

// Keeps a reference to the text, which must outlive the reader. The position i_ never passes the
// end of the text.
class Reader {
public:
    explicit Reader(const std::string& text) : s_(text) {}

    bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
    bool take(char c) {
        if (!at(c)) return false;
        ++i_;
        return true;
    }
    bool done() const { return i_ == s_.size(); }

    std::optional<std::string> string() {
        if (!take('"')) return std::nullopt;
        std::string out;
        while (i_ < s_.size()) {
            unsigned char c = static_cast<unsigned char>(s_[i_++]);
            // Tested before the quote and the backslash, so a raw control character or a byte from
            // 0x7F up fails wherever it stands in the string.
            if (c < 0x20 || c >= 0x7F) return std::nullopt;
            if (c == '"') return out;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (i_ >= s_.size()) return std::nullopt;
            char e = s_[i_++];
            switch (e) {
                case '"': case '\\': case '/': out += e; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    if (i_ + 4 > s_.size()) return std::nullopt;
                    std::string hex = s_.substr(i_, 4);
                    char* end = nullptr;
                    long code = std::strtol(hex.c_str(), &end, 16);
                    // The end test refuses an escape where the digits stop early, as in 00g1. One
                    // escape gives one byte, so 00e9 becomes the byte 0xE9 and 0100 is refused.
                    if (end != hex.c_str() + 4 || code > 0xFF) return std::nullopt;
                    out += static_cast<char>(code);
                    i_ += 4;
                    break;
                }
                default: return std::nullopt;
            }
        }
        // The text ended before the closing quote.
        return std::nullopt;
    }

    std::optional<JsonValue> value() {
        if (at('"')) {
            auto text = string();
            if (!text) return std::nullopt;
            return JsonValue{JsonValue::STRING, *text, 0};
        }
        // Near the end of the text compare sees fewer than four characters, so a cut-off "nul"
        // does not match.
        if (s_.compare(i_, 4, "null") == 0) {
            i_ += 4;
            return JsonValue{JsonValue::NULL_VALUE, "", 0};
        }
        std::size_t start = i_;
        take('-');
        if (i_ >= s_.size() || s_[i_] < '0' || s_[i_] > '9') return std::nullopt;
        // JSON allows no leading zero: 0 and -0 pass, 07 does not. A fraction or exponent is left
        // unread, so 1.5 stops at the point and the caller fails there.
        if (s_[i_] == '0' && i_ + 1 < s_.size() && s_[i_ + 1] >= '0' && s_[i_ + 1] <= '9')
            return std::nullopt;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        return JsonValue{JsonValue::NUMBER, "", std::atoll(s_.substr(start, i_ - start).c_str())};
    }

private:
    const std::string& s_;
    std::size_t i_ = 0;
};

}  // namespace

std::optional<std::map<std::string, JsonValue>> parse_json_object(const std::string& line) {
    Reader r(line);
    std::map<std::string, JsonValue> object;
    if (!r.take('{')) return std::nullopt;
    // The empty object needs its own case, because the loop below starts by demanding a key.
    if (r.take('}')) return r.done() ? std::optional(object) : std::nullopt;
    do {
        auto key = r.string();
        if (!key || !r.take(':')) return std::nullopt;
        auto value = r.value();
        // A repeated key is refused, not overwritten.
        if (!value || object.count(*key)) return std::nullopt;
        object.emplace(*key, *value);
    } while (r.take(','));
    // After a comma the loop demands another key, so {"a":1,} has failed before this point.
    // Nothing may follow the brace, not even a newline.
    if (!r.take('}') || !r.done()) return std::nullopt;
    return object;
}

}  // namespace tarvo_test
