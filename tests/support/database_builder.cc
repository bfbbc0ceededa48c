/*
 * Fills the make database by hand: block_of chains command lines into a block, rule hangs
 * dependencies and such a block on a target, and dependency_names reads the dependencies back in
 * list order for comparison.
 */
#include "support/database_builder.h"

#include "runtime/memory.h"

namespace tarvo_test {

using namespace tarvo;

CommandBlock* block_of(std::initializer_list<const char*> lines) {
    CommandBlock* block = new_command_block();
    // Points at the link to fill next, first the block's own and then each node's, so the lines
    // keep their order without a special case for the first.
    CommandNode** tail = &block->first;
    for (const char* line : lines) {
        auto* node = new_record<CommandNode>();
        node->text = dup_string(line);
        *tail = node;
        tail = &node->next;
    }
    return block;
}

Target* rule(const char* name, std::initializer_list<const char*> dependencies,
             std::initializer_list<const char*> lines, bool empty_block) {
    Target* target = find_target(name, true);
    for (const char* d : dependencies) add_dependency(target->dependencies, d);
    // Without lines or empty_block the target keeps the commands it had. Otherwise the old block
    // is released before its pointer is overwritten, and the new one, held by nobody yet, is held
    // for the target.
    if (lines.size() != 0 || empty_block) {
        release_commands(target->commands);
        target->commands = block_of(lines);
        hold_commands(target->commands);
    }
    return target;
}

std::vector<std::string> dependency_names(const Target* target) {
    std::vector<std::string> out;
    for (DependencyNode* n = target->dependencies.head; n; n = n->next) out.emplace_back(n->target->name());
    return out;
}

}  // namespace tarvo_test
