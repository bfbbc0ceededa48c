// The make database of one run: targets with their dependencies and shared
// command blocks, inference rules, macros and the goals. Lists keep creation
// order, which goal order, dependency order and rule priority rest on; each
// search has an index beside its list so large makefiles stay linear.
//
// Records live on the run's heap and are never freed one by one, except
// command blocks (reference-counted) and dependency lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/file_time_value.h"

namespace tarvo {

struct Target;
class Environment;
struct DependencyIndex;

struct DependencyNode {
    Target* target;  // not owned
    DependencyNode* next;
};

// A list of targets without repeated names, in order of first mention.
struct DependencyList {
    DependencyNode* head;
    DependencyNode* tail;
    DependencyIndex* index;  // built once a long list is searched
};

// Where a line of a makefile stands: the makefile's name as written, one
// copy per makefile read that all its lines share, and the line's number in
// that file (a continued line: its first physical line).
struct SourcePosition {
    const char* file = nullptr;  // null: no line of a makefile
    int32_t line = -1;
};

// A command line whose expansion holds long macro values in place of
// copies of them: text pieces and values by turns, the first and the last
// text. A makefile that puts a long list of options on each of thousands of
// lines would otherwise hold every list twice, once as the macro and once
// in each line. Every piece ends with a NUL: a text piece in text_block, a
// value at the end of its macro's block, which that macro no longer changes
// or frees (see Macro::value_shared).
struct LinePiece {
    const char* text;
    std::size_t length;
};
struct LinePieces {
    char* text_block;  // owned: the text pieces one after another
    std::size_t length;  // of the whole line
    std::size_t count;   // odd
    LinePiece* pieces() { return reinterpret_cast<LinePiece*>(this + 1); }
    const LinePiece* pieces() const { return reinterpret_cast<const LinePiece*>(this + 1); }
};

struct CommandNode {
    // Owned: the line as read, leading white space kept; null while the
    // line is only in pieces (see command_text).
    char* text;
    CommandNode* next;
    SourcePosition where;
    LinePieces* pieces;  // owned, or null
};

struct CommandBlock {
    uint32_t ref_count;
    bool from_inference;   // made by an inference-rule line
    CommandNode* first;    // null: an empty block
    SourcePosition where;  // the rule line or inference-rule line that made it
};

struct Target {
    // The spelling of the first mention, kept just after the record in its
    // block: a big build holds a record for every file it names.
    char* name() { return reinterpret_cast<char*>(this + 1); }
    const char* name() const { return reinterpret_cast<const char*>(this + 1); }

    FileTime time = TIME_UNKNOWN;
    // The file's modification time in nanoseconds since 1970 as a helper
    // thread read it ahead of the walk; what it holds is told by
    // prefetch_state (a TimePrefetch::State, read and written atomically).
    int64_t prefetched_time;
    DependencyList dependencies;
    CommandBlock* commands;
    Target* next;
    // The latest record of its commands in the run's build log, kept here
    // by the engine so that the walk reads it without a lookup by name.
    const char* log_record;
    char from_suffix[4];
    uint16_t in_progress;
    uint8_t prefetch_state;
    uint8_t visited : 1;  // a visit was told to the host
    // Under keep-going: its commands, or those of something it depends on,
    // failed; later visits take it as failed without running anything.
    uint8_t failed : 1;
};

struct Macro {
    char* name;
    char* value;
    std::size_t value_length;
    bool is_protected;
    bool value_has_dollar;  // expansion copies a value without "$" straight out
    // A command line holds the value's block as a piece of itself: a new
    // value goes in a block of its own, and the old one stays to the end of
    // the run.
    bool value_shared;
    uint32_t capacity;      // bytes of value's block, its NUL included
    Macro* next;
};

// A macro's value as expansion reads it.
struct MacroText {
    const char* value;
    std::size_t length;
    bool has_dollar;
    Macro* macro = nullptr;  // whose value it is; null for the environment's
};

struct ImplicitRule {
    char from_suffix[4];
    char to_suffix[4];
    CommandBlock* commands;
    ImplicitRule* next;
};

struct TargetIndex;
struct MacroIndex;

// The macros of short names found lately, by a few bits of the name's word:
// expansion looks up nearly every reference, and a value of many references
// (a list of options) names the same few hundred macros again and again. An
// entry holds its macro's value too, so that a hit reads no record; a new
// value is put in its macro's entry as it is set, and a record never leaves
// the table, so an entry never goes stale. A word of zero is no name.
struct RecentMacro {
    std::uint64_t word;
    Macro* macro;
    const char* value;
    std::size_t length_and_dollar;  // the value's length; the top bit: it holds a "$"
};
constexpr std::size_t RECENT_DOLLAR = std::size_t{1} << 63;
constexpr int RECENT_MACRO_BITS = 12;
// The entry for a name's word. One multiply of its own: a hit needs no hash
// of the name at all.
inline std::size_t recent_macro_slot(std::uint64_t word) {
    return static_cast<std::size_t>((word * 0x9E3779B97F4A7C15ull) >> (64 - RECENT_MACRO_BITS));
}

struct Database {
    Target* target_list = nullptr;
    Target* target_tail = nullptr;
    DependencyList goal_list{};
    ImplicitRule* implicit_rules = nullptr;
    ImplicitRule* implicit_rules_tail = nullptr;
    Macro* macro_list = nullptr;
    Macro* macro_tail = nullptr;
    Target* default_target = nullptr;
    TargetIndex* targets_by_name = nullptr;
    MacroIndex* macros_by_name = nullptr;
    // The index's, once a lookup made it: a cache, so made under a const Database too.
    mutable RecentMacro* recent_macros = nullptr;
};

// The target of that name (letter case ignored); when there is none, a new
// one if create is set, else nullptr.
Target* find_target(const char* name, bool create);
// The same for the first length bytes of name, which hold no NUL.
Target* find_target(const char* name, std::size_t length, bool create);
// find_target(name, length, true) that first tries guess (may be null): a
// guess of that name needs no search of the index. Rule lines of generated
// makefiles name their targets in the order a list of them made them.
// A hint that the target of the first length bytes of name is looked up
// soon: nothing else changes.
void prefetch_target(const char* name, std::size_t length);
Target* find_target_guessing(const Target* guess, const char* name, std::size_t length);

// Room for that many more targets before the index of names grows: a
// long list of names may make as many.
void reserve_targets(std::size_t more);

// Appends the target called name unless one of that name is already listed.
void add_dependency(DependencyList& list, const char* name);
void add_dependency(DependencyList& list, const char* name, std::size_t length);
// Appends target itself under the same rule.
void add_dependency(DependencyList& list, Target* target);
bool list_contains(const DependencyList& list, const Target* target);
// Frees the list's index, if it has one, and keeps the list: a long list
// gets a new index when it next grows.
void drop_dependency_index(DependencyList& list);
// Frees the nodes, not the targets they name; the list is empty afterwards.
void free_dependency_list(DependencyList& list);

CommandBlock* new_command_block();
// Takes one reference for a holder.
void hold_commands(CommandBlock* block);
// Drops one reference; the last frees the block and its lines. Null: nothing.
void release_commands(CommandBlock* block);
inline bool has_commands(const Target* t) { return t->commands && t->commands->first; }
// The line's whole text, put together from its pieces the first time it is
// asked for; valid as long as the line.
const char* command_text(const CommandNode* node);
// A line of pieces made from the text pieces in text_block (which it takes
// over) and the values between them, count pieces in all.
LinePieces* new_line_pieces(char* text_block, const LinePiece* pieces, std::size_t count);

// Defines or redefines a macro; a protected macro ignores every later
// definition. The value's leading white space is dropped.
void define_macro(const char* name, const char* value, bool is_protected);
// The same, unprotected, for a value that lies in block, a block of the run's
// heap that the database takes over (name may lie in it too): the value
// stays where it is, not copied.
void define_macro_in_block(const char* name, char* block, const char* value);
// The macro record of name, made with an empty value when there is none:
// a handle for a macro that is set again and again (the walk's $$, $? and
// $**), which keeps its block from one value to the next.
Macro* macro_handle(const char* name);
// The macro record of name, or nullptr when nothing (makefile, command line,
// the run itself) defines it: the environment is not asked.
const Macro* defined_macro(const Database& db, std::string_view name);
// define_macro for a handle's macro, with the value's length known. value
// must not point into the macro's own value.
void set_macro_value(Macro* macro, const char* value, std::size_t length);

// The run's current value of name: a macro, else the run's environment, else
// "". Never null; valid until the next definition of name.
const char* lookup_macro(const char* name);
// The same for a name given as a length-bounded piece of text.
const char* lookup_macro(const char* name, std::size_t length);
// The same with the value's length and whether it holds a "$", for the run
// whose database is db and environment env.
MacroText lookup_macro_text(const Database& db, const Environment& env, const char* name, std::size_t length);
// The same for a name of 1 to 8 bytes given also as word, its bytes in
// memory order padded with zeros: the name's bytes need not be read again.
// Inline, as a value of a thousand references looks up each of them.
MacroText find_short_macro_text(const Database& db, const Environment& env, const char* name, std::size_t length,
                                std::uint64_t word);
inline MacroText lookup_short_macro_text(const Database& db, const Environment& env, const char* name,
                                         std::size_t length, std::uint64_t word) {
    if (db.recent_macros) {
        const RecentMacro& recent = db.recent_macros[recent_macro_slot(word)];
        if (recent.word == word)
            return MacroText{recent.value, recent.length_and_dollar & ~RECENT_DOLLAR,
                             (recent.length_and_dollar & RECENT_DOLLAR) != 0, recent.macro};
    }
    return find_short_macro_text(db, env, name, length, word);
}

// Appends a new, empty inference rule at the end of implicit_rules.
ImplicitRule* new_implicit_rule();

}  // namespace tarvo
