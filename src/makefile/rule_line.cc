#include "makefile/rule_line.h"

#include <cstring>
#include <vector>

#include "host/end_run.h"
#include "host/instance.h"
#include "host/output.h"
#include "makefile/reader.h"
#include "makefile/text.h"
#include "runtime/memory.h"

namespace tarvo {

namespace {

constexpr std::size_t MAX_SUFFIX = 3;

// Adds the name that runs from start to end of the line.
void add_name(DependencyList& list, const char* start, const char* end) {
    add_dependency(list, start, static_cast<std::size_t>(end - start));
}

void give_block(DependencyList& targets, CommandBlock* block) {
    std::vector<Target*, RunAllocator<Target*>>& holders = run().reader.open_block_targets;
    for (DependencyNode* n = targets.head; n; n = n->next) {
        release_commands(n->target->commands);
        n->target->commands = block;
        hold_commands(block);
        holders.push_back(n->target);
    }
    run().reader.open_block = block;
}

// p stands on ";" or at the end of the line: a text after the ";" (without
// the white space before it) becomes the block's first command.
CommandNode** first_command(CommandBlock* block, const char* p) {
    if (*p != ';') return &block->first;
    p = skip_white(p + 1);
    if (*p == '\0') return &block->first;
    CommandNode* node = new_record<CommandNode>();
    node->text = dup_string(p);
    node->where = block->where;
    block->first = node;
    return &node->next;
}

// The targets before the ":"; p is left just past the ":" or "::".
char* read_targets(char* p, DependencyList& targets) {
    Database& db = run().db;
    for (;;) {
        char* start = p;
        char* end = scan_file_name(start);
        if (end == start) fatal_error("expecting target : dependencies");
        // One letter against a ":" that the scan took for a drive colon.
        if (end[-1] == ':') end = start + 1;
        ReaderState& reader = run().reader;
        const Target* guess = reader.last_rule_target ? reader.last_rule_target->next : nullptr;
        Target* target = find_target_guessing(guess, start, static_cast<std::size_t>(end - start));
        add_dependency(targets, target);
        reader.last_rule_target = target;
        reader.last_guess_held = target == guess;
        if (reader.keep_rule_targets) reader.rule_targets.push_back({targets.tail->target, line_position()});
        if (end - start == 8 && std::strncmp(start, ".DEFAULT", 8) == 0)
            db.default_target = find_target(".DEFAULT", true);
        p = skip_white(end);
        if (*p == ':') break;
    }
    ++p;
    if (*p == ':') ++p;
    return p;
}

// Reads at most this many names of the next line ahead.
constexpr int NAMES_ANNOUNCED = 4;

// A list of thousands of names (every object of a program), p to end, may
// make as many targets: room is made for them at once. Its words are
// counted, which never counts fewer names than it holds.
void reserve_for_long_list(const char* p, const char* end) {
    constexpr std::ptrdiff_t LONG_LIST = 64 * 1024;
    if (end - p < LONG_LIST) return;
    std::size_t words = 0;
    for (; p < end; ++words) {
        while (p < end && (*p == ' ' || *p == '\t')) ++p;
        if (p == end) break;
        while (p < end && *p != ' ' && *p != '\t') ++p;
    }
    reserve_targets(words);
}

// Every dependency of the line, for every target; p is left on ";" or the end.
char* read_dependencies(char* p, const char* line_end, DependencyList& targets) {
    p = skip_white(p);
    reserve_for_long_list(p, line_end);
    while (*p != '\0' && *p != ';') {
        char* end = scan_file_name(p);
        if (end == p) fatal_error("'%c' is not a valid filename char", *p);
        for (DependencyNode* n = targets.head; n; n = n->next) add_name(n->target->dependencies, p, end);
        p = skip_white(end);
    }
    return p;
}

// A makefile written for other makes often begins with ".PHONY: all clean";
// what it lists is not what a plain run is asked to make.
bool is_phony_line(const char* line) {
    return std::strncmp(line, ".PHONY", 6) == 0 && scan_file_name(line) == line + 6;
}

void keep_as_goals(DependencyList& targets, bool phony) {
    Database& db = run().db;
    bool default_alone = !targets.head->next && targets.head->target == db.default_target;
    if (!db.goal_list.head && phony && run().options.debug)
        print_out("'.PHONY' is never a default goal; the goals come from a later rule line\n");
    if (!db.goal_list.head && !default_alone && !phony) {
        db.goal_list = targets;
        targets = DependencyList{};
    } else {
        free_dependency_list(targets);
    }
}

[[noreturn]] void bad_inference_syntax() { fatal_error("bad syntax for implicit rule, should be .frm.to:"); }

// p stands on the "." before a suffix; the suffix goes to into.
const char* read_suffix(const char* p, char (&into)[4]) {
    const char* start = p + 1;
    const char* end = start;
    while (is_name_char(*end)) ++end;
    std::size_t length = static_cast<std::size_t>(end - start);
    if (length == 0 || length > MAX_SUFFIX) bad_inference_syntax();
    std::memcpy(into, start, length);
    into[length] = '\0';
    return skip_white(end);
}

void check_not_defined_before(const ImplicitRule* rule) {
    for (const ImplicitRule* r = run().db.implicit_rules; r != rule; r = r->next)
        if (equal_folded(r->from_suffix, rule->from_suffix) && equal_folded(r->to_suffix, rule->to_suffix))
            fatal_error("ambiguous implicit rule");
}

// The target the reader will guess first for the line after the current
// one, were both rule lines of one target each: the one after the current
// line's guess.
const Target* guess_after_next(const ReaderState& reader) {
    const Target* next = reader.last_rule_target ? reader.last_rule_target->next : nullptr;
    return next ? next->next : nullptr;
}

}  // namespace

void announce_names(const ReaderState& reader, std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    // Only asked for, not read: comparing its name now would wait for it
    // here instead of when its line comes.
    const Target* guess = guess_after_next(reader);
    if (guess) {
        __builtin_prefetch(guess);
        __builtin_prefetch(guess->name());
    }
    // The guess needs no slot: while guesses hold, asking for the first
    // name's slot would only bring in a line that is never read.
    bool first_is_guessed = guess && reader.last_guess_held;
    // A command line (white space first) or anything but names, blanks and
    // ":" ends the look ahead: it is a hint, not a reading of the line.
    for (int names = 0; names < NAMES_ANNOUNCED; ++names) {
        const char* start = p;
        while (p < end && *p != ':' && is_file_name_char(*p)) ++p;
        if (p == start) return;
        auto length = static_cast<std::size_t>(p - start);
        if (names > 0 || !first_is_guessed) prefetch_target(start, length);
        while (p < end && (*p == ' ' || *p == '\t' || *p == ':')) ++p;
    }
}

// Once the next rule line is read, the last one's block gets no more
// commands. Left empty, it goes: its targets hold no block, which every
// reader of a target's commands takes as it takes an empty one (inference
// drops every empty block before the walk anyway, so no event ever names
// its line), and the next block reuses its memory. Only rule lines change
// a target's block, so each holder still holds it.
bool drop_open_block_if_empty() {
    ReaderState& reader = run().reader;
    bool dropped = reader.open_block && !reader.open_block->first;
    if (dropped) {
        for (Target* t : reader.open_block_targets) {
            release_commands(t->commands);
            t->commands = nullptr;
        }
    }
    reader.open_block = nullptr;
    reader.open_block_targets.clear();
    return dropped;
}

CommandNode** read_rule_line(char* line, const char* end) {
    bool phony = is_phony_line(line);
    DependencyList targets{};
    char* p = read_targets(line, targets);
    drop_open_block_if_empty();
    CommandBlock* block = new_command_block();
    block->where = line_position();
    give_block(targets, block);
    p = read_dependencies(p, end, targets);
    keep_as_goals(targets, phony);
    return first_command(block, p);
}

CommandNode** read_inference_rule(char* line) {
    CommandBlock* block = new_command_block();
    block->where = line_position();
    block->from_inference = true;
    const char* p = line;
    do {
        ImplicitRule* rule = new_implicit_rule();
        rule->commands = block;
        hold_commands(block);
        p = read_suffix(p, rule->from_suffix);
        if (*p != '.') bad_inference_syntax();
        p = read_suffix(p, rule->to_suffix);
        check_not_defined_before(rule);
    } while (*p == '.');
    if (*p != ':') bad_inference_syntax();
    p = skip_white(p + 1);
    if (*p != ';' && *p != '\0') bad_inference_syntax();
    return first_command(block, p);
}

}  // namespace tarvo
