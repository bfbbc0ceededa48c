// A command line between its steps: what its rule flags, its expansion and
// the cut of its first word made of it, as the interpreter's steps hand it
// on, in a serial run and in a job alike.
#pragma once

#include <cstdint>

#include "host/problem.h"
#include "makefile/database.h"
#include "makefile/text.h"
#include "runtime/owned_text.h"
#include "tarvo/tarvo.h"

namespace tarvo {

// Names a line for the host's command events and for a problem raised in it.
struct CommandSite {
    const char* target;
    SourcePosition where;
    int32_t slot;  // the job slot the line runs in; 0 in a serial run
};

// The run's command place while the line at site runs.
inline CommandPlace place_of(const CommandSite& site) {
    return {site.target, site.slot, site.where.file, site.where.file ? site.where.line : -1};
}

// The rule flags of a line.
struct LineFlags {
    bool echo_line = true;         // no "@"
    bool ignore_status = false;    // "-"
    bool use_interpreter = false;  // "+"
};

// One command line after its rule flags, its expansion and its echo.
struct PreparedCommand {
    LineFlags flags;
    int32_t how = TARVO_RAN_PROGRAM;  // a TARVO_RAN_ value
    OwnedText line;                   // the expanded line
    char* word = nullptr;             // its first word, once cut off
    char* arguments = nullptr;        // what follows the blank after the word
    OwnedText kept_word;              // interpreter lines: their word alone
    OwnedText interpreter_text;       // interpreter lines: "/c " and the line
    int start_error = 0;  // why its separate program could not start (errno), else 0

    // Cuts the first word off line in place; false when the line holds none.
    bool cut_word() {
        word = skip_white(line.text);
        if (*word == '\0') return false;
        word_end = word;
        while (*word_end && !is_white(*word_end)) ++word_end;
        ended_by = *word_end;
        arguments = word_end;
        if (ended_by) {
            *word_end = '\0';
            arguments = word_end + 1;
        }
        return true;
    }
    // The line whole again from its word on.
    void join() { *word_end = ended_by; }
    // A copy of the whole line from its word on, as the host is told it;
    // the word stays cut off.
    char* copy_whole();

    // What the launcher is handed: "command.com" and the interpreter text
    // for an interpreter line, else the word and its arguments.
    const char* program() const;
    char* program_arguments();
    // The word alone, which names the line in a failure message.
    const char* name() const { return kept_word.text ? kept_word.text : word; }

    char* word_end = nullptr;  // where the word was cut off
    char ended_by = '\0';      // what stood there
};

}  // namespace tarvo
