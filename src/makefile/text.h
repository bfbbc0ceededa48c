// The character classes and small text helpers of the makefile language.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvo {

// Space, tab, line feed, vertical tab, form feed, carriage return.
inline bool is_white(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Letters, digits, "_" and "-".
inline bool is_name_char(char c) { return is_letter(c) || is_digit(c) || c == '_' || c == '-'; }
// Name characters, ":", "/", "." and the backslash.
inline bool is_file_name_char(char c) {
    return is_name_char(c) || c == ':' || c == '/' || c == '.' || c == '\\';
}
// ASCII letters only; every other byte stays as it is.
inline char fold_case(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline char upper_case(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

const char* skip_white(const char* text);
char* skip_white(char* text);

// Just past the longest run of file-name characters at the start of text. A
// ":" counts only as the second character of the word and only when the
// character after it is not white space (a drive letter before a path).
const char* scan_file_name(const char* text);
char* scan_file_name(char* text);

// Equal when they differ at most in the letter case of ASCII letters.
bool equal_folded(const char* a, const char* b);
// The same for the length bytes at a and at b (NULs included), compared a
// word at a time.
bool equal_folded(const char* a, const char* b, std::size_t length);

// The eight bytes of word with ASCII capitals made small, all at once: a
// byte's high bit marks it as at least 'A' and not above 'Z' (and below 0x80).
inline std::uint64_t fold_word(std::uint64_t word) {
    constexpr std::uint64_t EVERY_BYTE = 0x0101010101010101ull;
    std::uint64_t low_seven = word & (0x7F * EVERY_BYTE);
    std::uint64_t at_least_a = low_seven + (0x80 - 'A') * EVERY_BYTE;
    std::uint64_t above_z = low_seven + (0x80 - 'Z' - 1) * EVERY_BYTE;
    std::uint64_t capital = at_least_a & ~above_z & ~word & (0x80 * EVERY_BYTE);
    return word | (capital >> 2);
}

}  // namespace tarvo
