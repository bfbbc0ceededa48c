#include "makefile/database.h"

#include <cstring>
#include <string_view>

#include "host/instance.h"
#include "makefile/text.h"
#include "runtime/memory.h"
#include "runtime/record_table.h"

namespace tarvo {

namespace {

std::size_t folded_hash(const char* name) {
    TextHash hash;
    for (const char* p = name; *p; ++p) hash.add(fold_case(*p));
    return hash.value();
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
};
struct DependencyIndex {
    RecordTable<const Target> table;
};

static Database& db() { return run().db; }

Target* find_target(const char* name, bool create) {
    Database& d = db();
    if (!d.targets_by_name) d.targets_by_name = new_object<TargetIndex>();
    auto& table = d.targets_by_name->table;
    std::size_t hash = folded_hash(name);
    auto named = [name](const Target* t) { return equal_folded(t->name, name); };
    if (!create) return table.find(hash, named);
    auto& slot = table.place(hash, named);
    if (slot.record) return slot.record;
    Target* t = new_record<Target>();
    t->name = dup_string(name);
    table.fill(slot, hash, t);
    if (d.target_tail) d.target_tail->next = t;
    else d.target_list = t;
    d.target_tail = t;
    return t;
}

static auto is(const Target* target) {
    return [target](const Target* t) { return t == target; };
}

static RecordTable<const Target>::Slot& index_slot(DependencyList& list, const Target* target) {
    return list.index->table.place(hash_pointer(target), is(target));
}

bool list_contains(const DependencyList& list, const Target* target) {
    if (list.index) return list.index->table.find(hash_pointer(target), is(target)) != nullptr;
    for (DependencyNode* n = list.head; n; n = n->next)
        if (n->target == target) return true;
    return false;
}

static void index_all(DependencyList& list) {
    list.index = new_object<DependencyIndex>();
    for (DependencyNode* n = list.head; n; n = n->next) {
        auto& slot = index_slot(list, n->target);
        list.index->table.fill(slot, hash_pointer(n->target), n->target);
    }
}

void add_dependency(DependencyList& list, Target* target) {
    RecordTable<const Target>::Slot* slot = nullptr;
    if (list.index) {
        slot = &index_slot(list, target);
        if (slot->record) return;
    } else if (list_contains(list, target)) {
        return;
    }
    DependencyNode* node = new_record<DependencyNode>();
    node->target = target;
    if (list.tail) list.tail->next = node;
    else list.head = node;
    list.tail = node;
    ++list.count;
    if (slot) list.index->table.fill(*slot, hash_pointer(target), target);
    else if (list.count > INDEX_THRESHOLD) index_all(list);
}

void add_dependency(DependencyList& list, const char* name) {
    // Names map to targets one to one (letter case ignored), so "a target of
    // that name is listed" is "that target is listed".
    add_dependency(list, find_target(name, true));
}

void free_dependency_list(DependencyList& list) {
    for (DependencyNode* n = list.head; n;) {
        DependencyNode* next = n->next;
        free_block(n);
        n = next;
    }
    if (list.index) {
        list.index->table.clear();
        free_block(list.index);
    }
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
        free_block(n);
        n = next;
    }
    free_block(block);
}

static auto named(std::string_view name) {
    return [name](const Macro* m) {
        return m->name_length == name.size() && std::memcmp(m->name, name.data(), name.size()) == 0;
    };
}

void define_macro(const char* name, const char* value, bool is_protected) {
    Database& d = db();
    if (!d.macros_by_name) d.macros_by_name = new_object<MacroIndex>();
    std::string_view key(name);
    std::size_t hash = hash_text(key);
    auto& slot = d.macros_by_name->table.place(hash, named(key));
    Macro* m = slot.record;
    if (m && m->is_protected) return;
    const char* text = skip_white(value);
    // The walk sets $, $? and $** at every visit, mostly to what they hold.
    if (m && std::strcmp(m->value, text) == 0) {
        m->is_protected = is_protected;
        return;
    }
    char* copy = dup_string(text);
    if (!m) {
        m = new_record<Macro>();
        m->name = dup_string(name);
        m->name_length = key.size();
        d.macros_by_name->table.fill(slot, hash, m);
        if (d.macro_tail) d.macro_tail->next = m;
        else d.macro_list = m;
        d.macro_tail = m;
    }
    free_block(m->value);
    m->value = copy;
    m->is_protected = is_protected;
}

const char* lookup_macro(const char* name, std::size_t length) {
    std::string_view key(name, length);
    const MacroIndex* index = db().macros_by_name;
    if (Macro* m = index ? index->table.find(hash_text(key), named(key)) : nullptr) return m->value;
    if (const char* value = run().env.find(name, length)) return value;
    return "";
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
