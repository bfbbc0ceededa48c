/*
 * Parses a whole JSON document by recursive descent. value looks at the next character and hands
 * over to the method for that kind, while object and array call value again for their members, one
 * level deeper. They all move the same pointer p_ and write into a Json the caller supplies. A
 * false return ends the whole parse, and parse_json then drops the partly filled result.
 */
#include "support/json_value.h"

#include <cstdlib>
#include <cstring>

namespace tarvo_test {

namespace {

// Holds pointers into the caller's text, which must outlive the reader. Methods for a single kind
// expect p_ on the first character of their value.
class Reader {
public:
    explicit Reader(const std::string& text) : p_(text.c_str()), end_(text.c_str() + text.size()) {}

    bool document(Json& out) {
        if (!value(out, 0)) return false;
        // White space may follow the value, but any other character left over makes the document
        // fail.
        skip_white();
        return p_ == end_;
    }

private:
    void skip_white() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }
    // Moves p_ only on a match, so value can try one word after another from the same place.
    bool literal(const char* word) {
        std::size_t n = std::strlen(word);
        if (static_cast<std::size_t>(end_ - p_) < n || std::strncmp(p_, word, n) != 0) return false;
        p_ += n;
        return true;
    }
    bool value(Json& out, int depth) {
        // Bounds the recursion. The outermost value has depth 0, so 65 nested empty arrays still
        // pass and a 66th is refused.
        if (depth > 64) return false;
        skip_white();
        if (p_ == end_) return false;
        if (*p_ == '{') return object(out, depth);
        if (*p_ == '[') return array(out, depth);
        if (*p_ == '"') {
            out.kind = Json::STRING;
            return string(out.text);
        }
        if (literal("true") || literal("false")) {
            out.kind = Json::BOOLEAN;
            // p_ now stands just past the word. Both words end in e, but the letter before it is u
            // in true and s in false.
            out.boolean = p_[-1] == 'e' && p_[-2] == 'u';
            return true;
        }
        if (literal("null")) {
            out.kind = Json::NULL_VALUE;
            return true;
        }
        return number(out);
    }
    bool object(Json& out, int depth) {
        out.kind = Json::OBJECT;
        ++p_;
        skip_white();
        // Handled before the loop, which demands a member each time round; that also makes a comma
        // right before the closing brace an error.
        if (p_ < end_ && *p_ == '}') return ++p_, true;
        for (;;) {
            skip_white();
            std::string key;
            if (p_ == end_ || *p_ != '"' || !string(key)) return false;
            skip_white();
            if (p_ == end_ || *p_++ != ':') return false;
            Json member;
            // The value is read first and then refused if its key is already there, so a duplicate
            // fails the document.
            if (!value(member, depth + 1) || out.object.count(key)) return false;
            out.object.emplace(std::move(key), std::move(member));
            skip_white();
            if (p_ == end_) return false;
            if (*p_ == '}') return ++p_, true;
            if (*p_++ != ',') return false;
        }
    }
    bool array(Json& out, int depth) {
        out.kind = Json::ARRAY;
        ++p_;
        skip_white();
        if (p_ < end_ && *p_ == ']') return ++p_, true;
        for (;;) {
            Json element;
            if (!value(element, depth + 1)) return false;
            out.array.push_back(std::move(element));
            skip_white();
            if (p_ == end_) return false;
            if (*p_ == ']') return ++p_, true;
            if (*p_++ != ',') return false;
        }
    }
    // Writes one code in one, two or three bytes. For example 0xE9 gives C3 A9 (0xE9 >> 6 is 3,
    // the low six bits are 0x29), and 0x20AC gives E2 82 AC.
    static void append_utf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    // Enters on the opening quote and leaves p_ after the closing one. It appends to out, so out
    // must be empty at the start. Bytes from 0x80 up are copied as they stand.
    bool string(std::string& out) {
        ++p_;
        while (p_ < end_ && *p_ != '"') {
            auto c = static_cast<unsigned char>(*p_++);
            if (c < 0x20) return false;  // control characters must be escaped
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (p_ == end_) return false;
            char e = *p_++;
            const char* plain = std::strchr("\"\\/bfnrt", e);
            // strchr also finds the terminating null of its list, so a null byte after the
            // backslash needs a test of its own to be refused.
            if (e != '\0' && plain && e != 'u') {
                static const char DECODED[] = "\"\\/\b\f\n\r\t";
                out += DECODED[plain - "\"\\/bfnrt"];
                continue;
            }
            if (e != 'u' || end_ - p_ < 4) return false;
            char hex[5] = {p_[0], p_[1], p_[2], p_[3], 0};
            char* stop = nullptr;
            unsigned code = static_cast<unsigned>(std::strtoul(hex, &stop, 16));
            // Refuses an escape in which the digits end early, such as 12g4.
            if (stop != hex + 4) return false;
            p_ += 4;
            append_utf8(out, code);
        }
        // The loop stops at a quote or at the end of the text; the latter means the string was
        // never closed.
        if (p_ == end_) return false;
        ++p_;
        return true;
    }
    bool number(Json& out) {
        const char* start = p_;
        if (p_ < end_ && *p_ == '-') ++p_;
        // A digit is demanded here because strtod alone would also take inf, nan or .5.
        if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
        // Gathers any run of number characters without checking their order; strtod decides below.
        // For 1-2 it stops after the 1, short of the end, and the number is refused, while 1e5 is
        // used up whole and gives 100000.
        while (p_ < end_ && ((*p_ >= '0' && *p_ <= '9') || *p_ == '.' || *p_ == 'e' || *p_ == 'E' ||
                             *p_ == '+' || *p_ == '-'))
            ++p_;
        std::string digits(start, p_);
        char* stop = nullptr;
        out.kind = Json::NUMBER;
        out.number = std::strtod(digits.c_str(), &stop);
        return stop == digits.c_str() + digits.size();
    }

    const char* p_;
    const char* end_;
};

}  // namespace

std::optional<Json> parse_json(const std::string& text) {
    Json out;
    if (!Reader(text).document(out)) return std::nullopt;
    return out;
}

}  // namespace tarvo_test
