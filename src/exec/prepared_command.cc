#include "exec/prepared_command.h"

#include "makefile/text.h"

namespace tarvo {

CommandPlace place_of(const CommandSite& site) {
    return {site.target, site.slot, site.where.file, site.where.file ? site.where.line : -1};
}

bool PreparedCommand::cut_word() {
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

char* PreparedCommand::copy_whole() {
    // Put back on every way out, a failed copy's included.
    struct Restore {
        char* at;
        char was;
        ~Restore() { *at = was; }
    } restore{word_end, *word_end};
    join();
    return dup_string(word);
}

const char* PreparedCommand::program() const { return how == TARVO_RAN_INTERPRETER ? "command.com" : word; }

char* PreparedCommand::program_arguments() {
    return how == TARVO_RAN_INTERPRETER ? interpreter_text.text : arguments;
}

}  // namespace tarvo
