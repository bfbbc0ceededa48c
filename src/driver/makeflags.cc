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

}  // namespace

WordList handle_makeflags() {
    WordList skipped;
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
        if (std::strcmp(word, "--") == 0) after_separator = true;
        bool gnu_word = after_separator || std::strncmp(word, "--", 2) == 0 || is_job_count(word) ||
                        (first && under_gnu_make && is_letters_only(word));
        first = false;
        if (gnu_word) skipped.push_back(word);
        else handle_argument(word);
    }
}

void report_skipped_makeflags(const WordList& words) {
    if (!run().options.debug) return;
    for (const char* word : words) print_out("MAKEFLAGS word '%s' belongs to GNU make; skipped\n", word);
}

}  // namespace tarvo
