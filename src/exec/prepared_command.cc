#include "exec/prepared_command.h"

namespace tarvo {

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
