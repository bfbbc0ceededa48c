#include "engine/inference.h"

#include <cstring>

#include "engine/file_time.h"
#include "engine/time_prefetch.h"
#include "makefile/file_name.h"
#include "host/instance.h"
#include "makefile/text.h"
#include "runtime/owned_text.h"

namespace tarvo {

namespace {

// Dependencies searched for an inference source before it is looked up
// among all targets instead.
constexpr int SOURCE_SEARCH_LIMIT = 16;

// Whether name is the first stem bytes of target_name, a dot and suffix,
// letter case ignored: the source replace_extension would name, without
// making that name. Stops at name's end.
bool names_source(const char* name, const char* target_name, std::size_t stem, const char* suffix) {
    for (std::size_t i = 0; i < stem; ++i)
        if (fold_case(name[i]) != fold_case(target_name[i])) return false;
    return name[stem] == '.' && equal_folded(name + stem + 1, suffix);
}

// Whether name is spelled byte for byte as the source replace_extension
// would name: only then is the file's time the one of the name itself.
bool spelled_as_source(const char* name, const char* target_name, std::size_t stem, const char* suffix) {
    return std::memcmp(name, target_name, stem) == 0 && std::strcmp(name + stem + 1, suffix) == 0;
}

// The target's dependency that is its source under suffix, among the first
// few it lists: most inference sources are named on the target's own rule
// line, so this saves looking the name up among all targets.
Target* listed_source(const Target* target, std::size_t stem, const char* suffix) {
    const DependencyNode* n = target->dependencies.head;
    for (int searched = 0; n && searched < SOURCE_SEARCH_LIMIT; n = n->next, ++searched)
        if (names_source(n->target->name(), target->name(), stem, suffix)) return n->target;
    return nullptr;
}

// Tries one rule whose target suffix fits target, whose name's extension
// starts stem bytes in; true when it applied.
bool apply_rule(Target* target, std::size_t stem, const ImplicitRule* rule) {
    std::memcpy(target->from_suffix, rule->from_suffix, sizeof target->from_suffix);
    // Names map to targets one to one, so a listed dependency of that name
    // is the target find_target would give, and is listed already.
    Target* source = listed_source(target, stem, target->from_suffix);
    bool listed = source != nullptr;
    if (listed && spelled_as_source(source->name(), target->name(), stem, target->from_suffix)) {
        source->time = target_time(source);
    } else {
        // The file is the one of the rule's spelling, also for a source
        // listed in another letter case: target names ignore case, file
        // names need not.
        OwnedText source_name(replace_extension(target->name(), target->from_suffix));
        FileTime time = file_time(source_name.text);
        if (!listed) source = find_target(source_name.text, time != TIME_MISSING);
        if (!source) return false;
        source->time = time;
    }
    target->commands = rule->commands;
    hold_commands(rule->commands);
    if (!listed) add_dependency(target->dependencies, source);
    return true;
}

void resolve_target(Target* target) {
    if (has_commands(target)) return;
    if (target->commands) {
        release_commands(target->commands);
        target->commands = nullptr;
    }
    const char* dot = find_extension(target->name());
    const char* extension = *dot ? dot + 1 : dot;
    auto stem = static_cast<std::size_t>(dot - target->name());
    for (const ImplicitRule* rule = run().db.implicit_rules; rule; rule = rule->next) {
        if (!equal_folded(extension, rule->to_suffix)) continue;
        if (apply_rule(target, stem, rule)) return;
    }
}

}  // namespace

void resolve_inference_rules() {
    // Targets appended while the loop runs are reached by it too. Reading is
    // over, and a dependency list's index only kept it free of repeats while
    // it grew: the walk has no use for it.
    for (Target* target = run().db.target_list; target; target = target->next) {
        resolve_target(target);
        drop_dependency_index(target->dependencies);
    }
}

}  // namespace tarvo
