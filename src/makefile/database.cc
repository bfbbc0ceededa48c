#include "makefile/database.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "host/instance.h"
#include "makefile/text.h"
#include "runtime/memory.h"
#include "runtime/owned_text.h"
#include "runtime/pointer_set.h"
#include "runtime/record_table.h"

namespace tarvo {

namespace {

uint64_t mix_word(uint64_t hash, uint64_t word) {
    hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
    return hash ^ (hash >> 29);
}

// The hash of a name with letter case ignored, taken eight bytes at a time.
// A name of up to 16 bytes (most file names) is mixed by one wide multiply
// of its two words; the reading looks up each name of every rule line. The
// constants each have bytes above 0x7F, so for a name of ASCII neither
// factor is zero, which would make every other word alike.
std::size_t folded_hash(const char* name, std::size_t length) {
    if (length <= 16) {
        uint64_t first, second = 0;
        if (length <= 8) {
            first = load_partial_word(name, length);
        } else {
            std::memcpy(&first, name, 8);
            second = load_partial_word(name + 8, length - 8);
        }
        return folded_product(fold_word(first) ^ 0x9E3779B97F4A7C15ull,
                              fold_word(second) ^ 0xD6E8FEB86659FD93ull ^ length);
    }
    uint64_t hash = length;
    std::size_t at = 0;
    for (; at + 8 <= length; at += 8) {
        uint64_t word;
        std::memcpy(&word, name + at, 8);
        hash = mix_word(hash, fold_word(word));
    }
    if (at < length) hash = mix_word(hash, fold_word(load_partial_word(name + at, length - at)));
    return mix_hash(hash);
}

// Lists shorter than this are searched directly; a longer one gets an index.
constexpr std::size_t INDEX_THRESHOLD = 16;

template <class T>
T* new_object() {
    return new (alloc_or_die(sizeof(T))) T();
}

}  // namespace

struct TargetIndex {
    RecordTable<Target> table;
};
struct MacroIndex {
    RecordTable<Macro> table;
    // Made at the first lookup of a short name: a run that expands nothing
    // (a makefile without a "$") pays neither for its block nor its pages.
    RecentMacro* recent = nullptr;
};
struct DependencyIndex {
    PointerSet targets;
};

static Database& db() { return run().db; }

void reserve_targets(std::size_t more) {
    Database& d = db();
    if (!d.targets_by_name) d.targets_by_name = new_object<TargetIndex>();
    d.targets_by_name->table.reserve(more);
}

Target* find_target(const char* name, bool create) { return find_target(name, std::strlen(name), create); }

// The target of that name; when there is none, a new one if create is set
// (made tells so), else nullptr.
static Target* find_or_make_target(const char* name, std::size_t length, bool create, bool& made) {
    Database& d = db();
    if (!d.targets_by_name) d.targets_by_name = new_object<TargetIndex>();
    auto& table = d.targets_by_name->table;
    std::size_t hash = folded_hash(name, length);
    // The slot has matched the length: a name of that length holds no NUL.
    auto named = [name, length](const Target* t) { return equal_folded(t->name(), name, length); };
    if (!create) return table.find(hash, length, named);
    auto& slot = table.place(hash, length, named);
    if (slot.record) return slot.record;
    Target* t = new_named_record<Target>(name, length);
    table.fill(slot, hash, length, t);
    if (d.target_tail) d.target_tail->next = t;
    else d.target_list = t;
    d.target_tail = t;
    made = true;
    return t;
}

Target* find_target(const char* name, std::size_t length, bool create) {
    bool made = false;
    return find_or_make_target(name, length, create, made);
}

// Whether target is named by the first length bytes of name, which hold no
// NUL (letter case ignored); stops at the first difference, so never reads
// past the target's name.
static bool is_named(const Target* target, const char* name, std::size_t length) {
    const char* own = target->name();
    for (std::size_t i = 0; i < length; ++i)
        if (fold_case(own[i]) != fold_case(name[i])) return false;
    return own[length] == '\0';
}

Target* find_target_guessing(const Target* guess, const char* name, std::size_t length) {
    // Names map to targets one to one, so a guess of that name is the target.
    if (guess && is_named(guess, name, length)) return const_cast<Target*>(guess);
    return find_target(name, length, true);
}

void prefetch_target(const char* name, std::size_t length) {
    if (const TargetIndex* index = db().targets_by_name) index->table.prefetch(folded_hash(name, length));
}

bool list_contains(const DependencyList& list, const Target* target) {
    if (list.index) return list.index->targets.contains(target);
    for (DependencyNode* n = list.head; n; n = n->next)
        if (n->target == target) return true;
    return false;
}

static void index_all(DependencyList& list) {
    list.index = new_object<DependencyIndex>();
    for (DependencyNode* n = list.head; n; n = n->next) list.index->targets.insert(n->target);
}

static void append(DependencyList& list, Target* target) {
    DependencyNode* node = new_record<DependencyNode>();
    node->target = target;
    if (list.tail) list.tail->next = node;
    else list.head = node;
    list.tail = node;
    if (list.index) list.index->targets.insert(target);
}

void add_dependency(DependencyList& list, Target* target) {
    // A list without an index is searched, and counted, node by node.
    std::size_t length = 0;
    if (list.index) {
        if (list.index->targets.contains(target)) return;
    } else {
        for (DependencyNode* n = list.head; n; n = n->next, ++length)
            if (n->target == target) return;
    }
    append(list, target);
    if (!list.index && length + 1 > INDEX_THRESHOLD) index_all(list);
}

void add_dependency(DependencyList& list, const char* name) { add_dependency(list, name, std::strlen(name)); }

void add_dependency(DependencyList& list, const char* name, std::size_t length) {
    // Names map to targets one to one (letter case ignored), so "a target of
    // that name is listed" is "that target is listed". A target made just
    // now is in no list yet: it is appended unsearched, and a long list of
    // such (the objects of a link line) gets an index only once a name that
    // was known before must be searched for in it.
    bool made = false;
    Target* target = find_or_make_target(name, length, true, made);
    if (made) append(list, target);
    else add_dependency(list, target);
}

void drop_dependency_index(DependencyList& list) {
    if (!list.index) return;
    list.index->targets.clear();
    free_block(list.index);
    list.index = nullptr;
}

void free_dependency_list(DependencyList& list) {
    for (DependencyNode* n = list.head; n;) {
        DependencyNode* next = n->next;
        free_block(n);
        n = next;
    }
    drop_dependency_index(list);
    list = DependencyList{};
}

CommandBlock* new_command_block() { return new_record<CommandBlock>(); }

void hold_commands(CommandBlock* block) { ++block->ref_count; }

void release_commands(CommandBlock* block) {
    if (!block) return;
    if (block->ref_count > 0 && --block->ref_count != 0) return;
    for (CommandNode* n = block->first; n;) {
        CommandNode* next = n->next;
        free_block(n->text);
        if (n->pieces) free_block(n->pieces->text_block);
        free_block(n->pieces);
        free_block(n);
        n = next;
    }
    free_block(block);
}

LinePieces* new_line_pieces(char* text_block, const LinePiece* pieces, std::size_t count) {
    auto* line = new (alloc_or_die(sizeof(LinePieces) + count * sizeof(LinePiece))) LinePieces{text_block, 0, count};
    for (std::size_t i = 0; i < count; ++i) {
        line->pieces()[i] = pieces[i];
        line->length += pieces[i].length;
    }
    return line;
}

const char* command_text(const CommandNode* node) {
    if (node->text || !node->pieces) return node->text;
    const LinePieces& line = *node->pieces;
    char* text = static_cast<char*>(alloc_or_die(line.length + 1));
    char* at = text;
    for (std::size_t i = 0; i < line.count; ++i) {
        std::memcpy(at, line.pieces()[i].text, line.pieces()[i].length);
        at += line.pieces()[i].length;
    }
    *at = '\0';
    // The walk asks for a line only when it runs it, on its own thread.
    const_cast<CommandNode*>(node)->text = text;
    return text;
}

// Slots compare key lengths before a record is read.
static auto named(std::string_view name) {
    return [name](const Macro* m) { return same_bytes(m->name, name.data(), name.size()); };
}

static RecentMacro recent_entry(std::uint64_t word, Macro* m) {
    return RecentMacro{word, m, m->value, m->value_length | (m->value_has_dollar ? RECENT_DOLLAR : 0)};
}

static void note_value(Macro* m, std::size_t length) {
    m->value_length = length;
    m->value_has_dollar = std::memchr(m->value, '$', length) != nullptr;
    // The name is padded with zeros to a word at least; only the macro's own
    // entry is changed, whatever other name shares the word's slot.
    if (RecentMacro* recent = db().recent_macros) {
        std::uint64_t word;
        std::memcpy(&word, m->name, sizeof word);
        RecentMacro& entry = recent[recent_macro_slot(word)];
        if (entry.macro == m) entry = recent_entry(word, m);
    }
}

// A new macro record, its name just after it, padded with zeros to a word
// at least: a short name is compared as one word.
static Macro* new_macro(std::string_view name) {
    std::size_t name_room = std::max(name.size() + 1, std::size_t{8});
    auto* block = static_cast<char*>(alloc_or_die(sizeof(Macro) + name_room));
    Macro* m = new (block) Macro{};
    m->name = block + sizeof(Macro);
    std::memcpy(m->name, name.data(), name.size());  // the NUL: the block is zero-filled
    return m;
}

// value lies in block, a heap block that is the database's from here on
// (nullptr: nothing to take, the value is copied). name may lie in block too.
static void define(const char* name, const char* value, char* block, bool is_protected) {
    OwnedText owned(block);
    Database& d = db();
    if (!d.macros_by_name) {
        d.macros_by_name = new_object<MacroIndex>();
    }
    std::string_view key(name);
    std::size_t hash = hash_text(key);
    auto& slot = d.macros_by_name->table.place(hash, key.size(), named(key));
    Macro* m = slot.record;
    if (m && m->is_protected) return;
    const char* text = skip_white(value);
    std::size_t length = std::strlen(text);
    // The walk sets $, $? and $** at every visit, mostly to what they hold.
    if (m && m->value_length == length && std::memcmp(m->value, text, length) == 0) {
        m->is_protected = is_protected;
        return;
    }
    if (!m) {
        m = new_macro(key);
        d.macros_by_name->table.fill(slot, hash, key.size(), m);
        if (d.macro_tail) d.macro_tail->next = m;
        else d.macro_list = m;
        d.macro_tail = m;
    }
    char* copy;
    if (block) {
        // Moved to the block's start and the rest given back: no second
        // block and no copy of a long value.
        std::memmove(block, text, length);
        block[length] = '\0';
        copy = static_cast<char*>(realloc_or_die(owned.release(), length + 1));
    } else {
        copy = dup_string(text, length);
    }
    if (!m->value_shared) free_block(m->value);
    m->value_shared = false;
    m->value = copy;
    m->capacity = static_cast<uint32_t>(length + 1 > UINT32_MAX ? 0 : length + 1);
    m->is_protected = is_protected;
    note_value(m, length);
}

void define_macro(const char* name, const char* value, bool is_protected) {
    define(name, value, nullptr, is_protected);
}

void define_macro_in_block(const char* name, char* block, const char* value) {
    define(name, value, block, false);
}

static Macro* find_macro(const Database& d, std::string_view name) {
    if (!d.macros_by_name) return nullptr;
    return d.macros_by_name->table.find(hash_text(name), name.size(), named(name));
}

const Macro* defined_macro(const Database& d, std::string_view name) { return find_macro(d, name); }

Macro* macro_handle(const char* name) {
    if (Macro* m = find_macro(db(), name)) return m;
    define_macro(name, "", false);
    return find_macro(db(), name);
}

// The block of an unprotected macro with room for length bytes and a NUL,
// or nullptr when the macro is protected (it keeps its value).
static char* macro_value_room(Macro* m, std::size_t length) {
    if (m->is_protected) return nullptr;
    if (length + 1 > m->capacity || m->value_shared) {
        // Grown with room to spare: the walk's values grow a little at a time.
        std::size_t capacity = length + 1 + length / 2;
        char* block = static_cast<char*>(alloc_or_die(capacity));
        if (!m->value_shared) free_block(m->value);
        m->value_shared = false;
        m->value = block;
        m->capacity = static_cast<uint32_t>(capacity > UINT32_MAX ? 0 : capacity);
    }
    return m->value;
}

void set_macro_value(Macro* m, const char* value, std::size_t length) {
    const char* text = skip_white(value);
    length -= static_cast<std::size_t>(text - value);
    // The walk sets $$, $? and $** at every visit, mostly to what they
    // hold already: then nothing would change (a protected macro keeps its
    // value either way).
    if (m->value_length == length && std::memcmp(m->value, text, length) == 0) return;
    char* room = macro_value_room(m, length);
    if (!room) return;
    std::memcpy(room, text, length);
    room[length] = '\0';
    note_value(m, length);
}

static MacroText text_of(const Macro* m, const Environment& env, const char* name, std::size_t length) {
    // A handle on the record for a command line that keeps the value's block.
    if (m) return MacroText{m->value, m->value_length, m->value_has_dollar, const_cast<Macro*>(m)};
    const char* value = env.find(name, length);
    if (!value) return MacroText{"", 0, false};
    std::size_t value_length = std::strlen(value);
    return MacroText{value, value_length, std::memchr(value, '$', value_length) != nullptr};
}

MacroText lookup_macro_text(const Database& d, const Environment& env, const char* name, std::size_t length) {
    return text_of(find_macro(d, std::string_view(name, length)), env, name, length);
}

MacroText find_short_macro_text(const Database& d, const Environment& env, const char* name, std::size_t length,
                                std::uint64_t word) {
    MacroIndex* index = d.macros_by_name;
    if (!index) return text_of(nullptr, env, name, length);
    const Macro* m = index->table.find(hash_short_text(word, length), length, [word](const Macro* candidate) {
        std::uint64_t stored;
        std::memcpy(&stored, candidate->name, 8);
        return stored == word;
    });
    // Only names found are kept: one that becomes a macro later is found then.
    if (!m) return text_of(nullptr, env, name, length);
    if (!index->recent) {
        index->recent = static_cast<RecentMacro*>(alloc_or_die(sizeof(RecentMacro) << RECENT_MACRO_BITS));
        d.recent_macros = index->recent;
    }
    index->recent[recent_macro_slot(word)] = recent_entry(word, const_cast<Macro*>(m));
    return text_of(m, env, name, length);
}

const char* lookup_macro(const char* name, std::size_t length) {
    const Instance& r = run();
    return lookup_macro_text(r.db, r.env, name, length).value;
}

const char* lookup_macro(const char* name) { return lookup_macro(name, std::strlen(name)); }

ImplicitRule* new_implicit_rule() {
    Database& d = db();
    ImplicitRule* rule = new_record<ImplicitRule>();
    if (d.implicit_rules_tail) d.implicit_rules_tail->next = rule;
    else d.implicit_rules = rule;
    d.implicit_rules_tail = rule;
    return rule;
}

}  // namespace tarvo
