#include "makefile/database.h"

#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "host/instance.h"
#include "makefile/text.h"
#include "runtime/memory.h"

namespace tarvo {

namespace {

struct FoldedHash {
    std::size_t operator()(std::string_view s) const {
        std::size_t h = 1469598103934665603ull;
        for (char c : s) h = (h ^ static_cast<unsigned char>(fold_case(c))) * 1099511628211ull;
        return h;
    }
};
struct FoldedEqual {
    bool operator()(std::string_view a, std::string_view b) const {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (fold_case(a[i]) != fold_case(b[i])) return false;
        return true;
    }
};

template <class K, class V, class H = std::hash<K>, class E = std::equal_to<K>>
using RunMap = std::unordered_map<K, V, H, E, RunAllocator<std::pair<const K, V>>>;

// Lists shorter than this are searched directly; a longer one gets an index.
constexpr std::size_t INDEX_THRESHOLD = 16;

template <class T>
T* new_object() {
    return new (alloc_or_die(sizeof(T))) T();
}

}  // namespace

struct TargetIndex {
    RunMap<std::string_view, Target*, FoldedHash, FoldedEqual> map;
};
struct MacroIndex {
    RunMap<std::string_view, Macro*> map;
};
struct DependencyIndex {
    std::unordered_set<const Target*, std::hash<const Target*>, std::equal_to<const Target*>,
                       RunAllocator<const Target*>>
        set;
};

static Database& db() { return run().db; }

Target* find_target(const char* name, bool create) {
    Database& d = db();
    if (!d.targets_by_name) d.targets_by_name = new_object<TargetIndex>();
    auto& map = d.targets_by_name->map;
    auto found = map.find(std::string_view(name));
    if (found != map.end()) return found->second;
    if (!create) return nullptr;
    Target* t = new_record<Target>();
    t->name = dup_string(name);
    map.emplace(std::string_view(t->name), t);
    if (d.target_tail) d.target_tail->next = t;
    else d.target_list = t;
    d.target_tail = t;
    return t;
}

bool list_contains(const DependencyList& list, const Target* target) {
    if (list.index) return list.index->set.count(target) != 0;
    for (DependencyNode* n = list.head; n; n = n->next)
        if (n->target == target) return true;
    return false;
}

static void index_node(DependencyList& list, const Target* target) {
    if (list.index) {
        list.index->set.insert(target);
    } else if (list.count > INDEX_THRESHOLD) {
        list.index = new_object<DependencyIndex>();
        for (DependencyNode* n = list.head; n; n = n->next) list.index->set.insert(n->target);
    }
}

void add_dependency(DependencyList& list, Target* target) {
    if (list_contains(list, target)) return;
    DependencyNode* node = new_record<DependencyNode>();
    node->target = target;
    if (list.tail) list.tail->next = node;
    else list.head = node;
    list.tail = node;
    ++list.count;
    index_node(list, target);
}

void add_dependency(DependencyList& list, const char* name) {
    // Names map to targets one to one (letter case ignored), so "a target of
    // that name is listed" is "that target is listed".
    Target* existing = find_target(name, false);
    if (existing && list_contains(list, existing)) return;
    add_dependency(list, existing ? existing : find_target(name, true));
}

void free_dependency_list(DependencyList& list) {
    for (DependencyNode* n = list.head; n;) {
        DependencyNode* next = n->next;
        free_block(n);
        n = next;
    }
    if (list.index) {
        list.index->~DependencyIndex();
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

static Macro* find_macro(std::string_view name) {
    Database& d = db();
    if (!d.macros_by_name) return nullptr;
    auto found = d.macros_by_name->map.find(name);
    return found == d.macros_by_name->map.end() ? nullptr : found->second;
}

void define_macro(const char* name, const char* value, bool is_protected) {
    Database& d = db();
    Macro* m = find_macro(name);
    if (m && m->is_protected) return;
    char* copy = dup_string(skip_white(value));
    if (!m) {
        if (!d.macros_by_name) d.macros_by_name = new_object<MacroIndex>();
        m = new_record<Macro>();
        m->name = dup_string(name);
        d.macros_by_name->map.emplace(std::string_view(m->name), m);
        if (d.macro_tail) d.macro_tail->next = m;
        else d.macro_list = m;
        d.macro_tail = m;
    }
    free_block(m->value);
    m->value = copy;
    m->is_protected = is_protected;
}

const char* lookup_macro(const char* name, std::size_t length) {
    if (Macro* m = find_macro(std::string_view(name, length))) return m->value;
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
