#include "engine/run_commands.h"

#include "engine/file_time.h"
#include "makefile/file_name.h"
#include "exec/interpreter.h"
#include "host/instance.h"
#include "host/notify.h"
#include "runtime/owned_text.h"

namespace tarvo {

void define_target_macros(const Target* target) {
    OwnedText base(strip_extension(target->name));
    OwnedText source(replace_extension(base.text, target->from_suffix));
    define_macro("*", base.text, false);
    define_macro("<", source.text, false);
    define_macro("@", target->name, false);
}

int run_commands(Target* target) {
    CommandBlock* block = target->commands;
    if (!block) return 0;
    if (run().options.touch) {
        target->time = touch_file(target->name);
        return 1;
    }
    define_target_macros(target);
    report_target(target->name);
    for (const CommandNode* node = block->first; node; node = node->next) execute_command(node->text);
    target->time = file_time(target->name);
    return 1;
}

}  // namespace tarvo
