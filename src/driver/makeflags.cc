#include "driver/makeflags.h"

#include <cstring>

#include "driver/arguments.h"
#include "host/instance.h"
#include "host/output.h"
#include "makefile/text.h"

namespace tarvo {

namespace {

bool is_job_count(const char* word) {
    if (word[0] != '-' || word[1] != 'j') return false;
    for (const char* at = word + 2; *at; ++at)
        if (!is_digit(*at)) return false;
    return true;
}

bool is_letters_only(const char* word) {
    for (const char* at = word; *at; ++at)
        if (!is_letter(*at)) return false;
    return *word != '\0';
}

// GNU make's dash words that would read as switches of another meaning
// here: -l with a load average (-l alone is tarvo's own), -I with a
// directory and -O with an output mode.
bool is_gnu_dash_word(const char* word) {
    if (word[0] != '-') return false;
    if (word[1] == 'l') return is_digit(word[2]) || word[2] == '.';
    return word[1] == 'I' || word[1] == 'O';
}

// One letter of GNU make's first word: those that mean the same here are
// taken; false for every other one, which is skipped.
bool take_gnu_letter(char letter) {
    if (letter == 'k') {
        run().options.keep_going = true;
        return true;
    }
    if (!std::strchr("nsiqt", letter)) return false;
    char word[] = {'-', letter, '\0'};
    handle_argument(word);  // keeps no pointer into a switch word
    return true;
}

void take_gnu_letters(const char* word, SkippedWords& skipped) {
    for (const char* at = word; *at; ++at)
        if (!take_gnu_letter(*at)) skipped.push_back({at, true});
}

}  // namespace

SkippedWords handle_makeflags() {
    SkippedWords skipped;
    Instance& r = run();
    const char* value = r.env.find("MAKEFLAGS");
    if (!value) return skipped;
    const char* level = r.env.find("MAKELEVEL");
    // GNU make writes its single-letter flags without a dash as the first
    // word; only under GNU make is such a word not a list of goals.
    bool under_gnu_make = level && *level;
    bool first = true;
    bool after_separator = false;  // GNU make's "--" before its definitions
    // The words point into this copy, which lives until the end of the run.
    char* p = dup_string(value);
    for (;;) {
        p = skip_white(p);
        if (*p == '\0') return skipped;
        char* word = p;
        while (*p && !is_white(*p)) ++p;
        if (*p) *p++ = '\0';
        bool gnu_letters = first && under_gnu_make && is_letters_only(word);
        first = false;
        if (std::strcmp(word, "--") == 0) after_separator = true;
        bool gnu_word = after_separator || std::strncmp(word, "--", 2) == 0 || is_job_count(word) ||
                        (under_gnu_make && is_gnu_dash_word(word));
        if (gnu_letters) take_gnu_letters(word, skipped);
        else if (gnu_word) skipped.push_back({word, false});
        else handle_argument(word);
    }
}

void report_skipped_makeflags(const SkippedWords& words) {
    if (!run().options.debug) return;
    for (const SkippedWord& word : words) {
        if (word.letter)
            print_out("MAKEFLAGS letter '%c' belongs to GNU make; skipped\n", *word.text);
        else
            print_out("MAKEFLAGS word '%s' belongs to GNU make; skipped\n", word.text);
    }
}

}  // namespace tarvo
