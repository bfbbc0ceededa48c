#include "make_switch.h"

#include <cstring>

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

}  // namespace tarvo_cli
