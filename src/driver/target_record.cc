/*
 * Turns the targets of a finished read into records of what each would be made with.
 * record_targets resolves inference first, because target_record only reads the commands and
 * source suffix a target ends up with. Targets that come out with neither dependencies nor
 * commands are dropped.
 */
#include "driver/target_record.h"

#include <cstdio>

#include "engine/inference.h"
#include "host/instance.h"
#include "makefile/file_name.h"
#include "makefile/read_recorder.h"
#include "runtime/owned_text.h"

namespace tarvo {

namespace {

// The rule ".from.to" whose commands the target took: its own extension is
// the rule's target suffix.
std::string inference_rule_name(const Target* target) {
    const char* dot = find_extension(target->name());
    // With from_suffix "c", main.obj gives ".c.obj"; a name without an extension gives ".c.", so
    // the second dot is there either way.
    return std::string(".") + target->from_suffix + (*dot ? dot : ".");
}

RecordedTarget target_record(const Target* target) {
    RecordedTarget record;
    record.name = target->name();
    // A space follows each name, the last one too: two dependencies give "a.obj b.obj " and a
    // count of 2.
    for (const DependencyNode* n = target->dependencies.head; n; n = n->next, ++record.dependency_count)
        record.dependencies.append(n->target->name()).push_back(' ');
    const Target* lender = run().db.default_target;
    const CommandBlock* block = has_commands(target) ? target->commands : nullptr;
    // A target's own commands win over the default target's. Borrowed ones carry the file and line
    // of the lender's block.
    if (block) {
        record.from = block->from_inference ? CommandsFrom::INFERENCE : CommandsFrom::RULE_LINE;
    } else if (lender && has_commands(lender)) {
        record.from = CommandsFrom::DEFAULT;
        block = lender->commands;
    }
    if (block) {
        record.rule_file = run().reader.recorder->file_index(block->where.file);
        record.rule_line = block->where.line;
    }
    if (record.from == CommandsFrom::INFERENCE) {
        record.inference_rule = inference_rule_name(target);
        OwnedText source(source_macro_value(target));
        if (source.text) record.source = source.text;
    }
    return record;
}

}  // namespace

void record_targets() {
    // As a build does: the sources' times are read ahead while inference
    // looks for them.
    run().prefetch.start(run().db, run().run_options.stat_threads, run().directory.fd());
    resolve_inference_rules();
    ReadRecord& record = run().reader.recorder->record();
    for (const Target* t = run().db.target_list; t; t = t->next) {
        // When the default target has commands, even a plain source file borrows them and so
        // passes this test.
        RecordedTarget recorded = target_record(t);
        if (recorded.dependency_count > 0 || recorded.from != CommandsFrom::NONE)
            record.targets.push_back(std::move(recorded));
    }
}

}  // namespace tarvo
