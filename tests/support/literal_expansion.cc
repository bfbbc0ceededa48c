/*
 * Expands macro references by rewriting the string itself. The index i stays at the start of an
 * inserted value, so references within it are expanded in turn, until the scan reaches the end or
 * a limit is passed.
 */
#include "support/literal_expansion.h"

#include "makefile/database.h"

namespace tarvo_test {

std::optional<std::string> expand_in_place(std::string s, std::size_t max_steps, std::size_t max_size) {
    std::size_t i = 0;
    for (std::size_t steps = 0; i < s.size();) {
        if (s[i] != '$') {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        // A lone $ at the end of the text stays as it is.
        if (j == s.size()) break;
        std::size_t end;
        std::string name;
        if (s[j] == '(') {
            // The first closing parenthesis ends the name, so references do not nest: $(a$(b))
            // looks up the name a$(b.
            std::size_t close = s.find(')', j + 1);
            if (close == std::string::npos) return "error: ')' expected";
            name = s.substr(j + 1, close - j - 1);
            end = close + 1;
        } else if (s[j] == '*' && j + 1 < s.size() && s[j + 1] == '*') {
            name = "**";
            end = j + 2;
        } else {
            name = s.substr(j, 1);
            end = j + 1;
        }
        std::string value = tarvo::lookup_macro(name.c_str(), name.size());
        // A value equal to its own reference would be put back and scanned for ever, so it is
        // stepped over and not counted.
        if (s.compare(i, end - i, value) == 0) {
            i = end;
            continue;
        }
        s.replace(i, end - i, value);
        // An inserted $ is final. If the macro $ has the value $, then $$(A) becomes $(A) and the
        // scan goes on at the parenthesis, without expanding A.
        if (value == "$") ++i;
        if (++steps > max_steps || s.size() > max_size) return std::nullopt;
    }
    return s;
}

}  // namespace tarvo_test
