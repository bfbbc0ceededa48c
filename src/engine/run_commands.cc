#include "engine/run_commands.h"

#include "runtime/cut_off.h"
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

namespace {

// Makes the target's commands the ones a cancellation cuts off while they run.
class InProgressScope {
public:
    explicit InProgressScope(CommandsInProgress* commands) : slot_(run().exec.commands_in_progress) {
        slot_ = commands;
    }
    ~InProgressScope() { slot_ = nullptr; }
    InProgressScope(const InProgressScope&) = delete;
    InProgressScope& operator=(const InProgressScope&) = delete;

private:
    CommandsInProgress*& slot_;
};

void run_lines(const Target* target, const CommandNode* first) {
    const Options& options = run().options;
    if (!first || !options.execute || options.question) {
        for (const CommandNode* node = first; node; node = node->next) execute_command(node->text);
        return;
    }
    CommandsInProgress commands{target->name, record_target_file(target->name), false};
    InProgressScope scope(&commands);
    for (const CommandNode* node = first; node; node = node->next) {
        commands.at_last_line = node->next == nullptr;
        execute_command(node->text);
    }
}

}  // namespace

int run_commands(Target* target) {
    CommandBlock* block = target->commands;
    if (!block) return 0;
    if (run().options.touch) {
        target->time = touch_file(target->name);
        return 1;
    }
    define_target_macros(target);
    report_target(target->name);
    run_lines(target, block->first);
    target->time = file_time(target->name);
    return 1;
}

}  // namespace tarvo
