#include "make_switch.h"

#include <cstring>
#include <string>

namespace tarvo_cli {

namespace {

bool is_one_of(char c, const char* letters) { return std::strchr(letters, c | 0x20) != nullptr; }

}  // namespace

bool switch_word_sets(const char* argument, const char* letters) {
    if (argument[0] == '/') return argument[1] && !argument[2] && is_one_of(argument[1], letters);
    if (argument[0] != '-') return false;
    for (const char* at = argument + 1; *at && (*at | 0x20) != 'f'; ++at)
        if (is_one_of(*at, letters)) return true;
    return false;
}

bool silent_build(int argc, char** argv, const char* makeflags) {
    for (int i = 1; i < argc; ++i)
        if (switch_word_sets(argv[i], "s")) return true;
    std::string words = makeflags ? makeflags : "";
    for (std::size_t at = words.find_first_not_of(" \t"); at != std::string::npos;) {
        std::size_t end = words.find_first_of(" \t", at);
        std::string word = words.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // The library skips GNU make's long options ("--silent" among them).
        if (word.compare(0, 2, "--") != 0 && switch_word_sets(word.c_str(), "s")) return true;
        at = end == std::string::npos ? end : words.find_first_not_of(" \t", end);
    }
    return false;
}

}  // namespace tarvo_cli
