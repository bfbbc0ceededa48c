/*
 * Scans the make arguments first, then MAKEFLAGS word by word, and stops at the first switch that
 * sets one of the wanted letters. The silent and the serial question share this scan and differ
 * only in their letters.
 */
#include "make_switch.h"

#include <cstring>
#include <string>

namespace tarvo_cli {

namespace {

// Setting bit 0x20 turns an upper-case ASCII letter into lower case, which is why letters must be
// lower case.
bool is_one_of(char c, const char* letters) { return std::strchr(letters, c | 0x20) != nullptr; }

bool is_letters(const std::string& word) {
    for (char c : word)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return !word.empty();
}

}  // namespace

bool switch_word_sets(const char* argument, const char* letters) {
    if (argument[0] == '/') return argument[1] && !argument[2] && is_one_of(argument[1], letters);
    if (argument[0] != '-') return false;
    // "-nf" sets n, but in "-fn" the n belongs to the file name, so the scan ends before it.
    for (const char* at = argument + 1; *at && (*at | 0x20) != 'f'; ++at)
        if (is_one_of(*at, letters)) return true;
    return false;
}

bool build_sets(int argc, char** argv, const char* makeflags, const char* makelevel, const char* letters) {
    for (int i = 1; i < argc; ++i)
        if (switch_word_sets(argv[i], letters)) return true;
    bool under_gnu_make = makelevel && *makelevel;
    std::string words = makeflags ? makeflags : "";
    bool first = true;
    for (std::size_t at = words.find_first_not_of(" \t"); at != std::string::npos; first = false) {
        std::size_t end = words.find_first_of(" \t", at);
        std::string word = words.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // at moves on before the tests below, so a continue there cannot meet the same word again.
        at = end == std::string::npos ? end : words.find_first_not_of(" \t", end);
        // GNU make's one-letter flags, which the library reads under it.
        if (first && under_gnu_make && is_letters(word)) {
            // With the letters "dlnpqt", a first word "kn" counts by its n, while "kd" does not,
            // since d is not among the letters taken here.
            for (char c : word)
                if (std::strchr("nsiqt", c) && std::strchr(letters, c)) return true;
            continue;
        }
        // The library skips GNU make's long options ("--silent" among
        // them), and under GNU make its -I and -O words ("-Isrc").
        if (word.compare(0, 2, "--") == 0) continue;
        if (under_gnu_make && (word.compare(0, 2, "-I") == 0 || word.compare(0, 2, "-O") == 0)) continue;
        if (switch_word_sets(word.c_str(), letters)) return true;
    }
    return false;
}

bool silent_build(int argc, char** argv, const char* makeflags, const char* makelevel) {
    return build_sets(argc, argv, makeflags, makelevel, "s");
}

bool serial_build(int argc, char** argv, const char* makeflags, const char* makelevel) {
    return build_sets(argc, argv, makeflags, makelevel, "dlnpqt");
}

}  // namespace tarvo_cli
