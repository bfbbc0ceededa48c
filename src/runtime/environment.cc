#include "runtime/environment.h"

#include <cstring>
#include <string_view>

#include "platform/process_environment.h"

namespace tarvo {

namespace {

char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_name(const char* entry, const char* name, std::size_t length) {
    if constexpr (!VARIABLE_NAMES_IGNORE_CASE) return std::strncmp(entry, name, length) == 0 && entry[length] == '=';
    for (std::size_t i = 0; i < length; ++i)
        if (entry[i] == '\0' || fold(entry[i]) != fold(name[i])) return false;
    return entry[length] == '=';
}

// The names that find as one hash as one: where case does not count, by
// their first bytes in upper case (enough for any real name, and the
// comparison decides).
std::size_t name_hash(std::string_view name) {
    if constexpr (!VARIABLE_NAMES_IGNORE_CASE) return hash_text(name);
    char folded[64];
    std::size_t length = name.size() < sizeof folded ? name.size() : sizeof folded;
    for (std::size_t i = 0; i < length; ++i) folded[i] = fold(name[i]);
    return hash_text(std::string_view(folded, length));
}

auto has_name(std::string_view name) {
    return [name](const char* entry) { return same_name(entry, name.data(), name.size()); };
}

// Where a name ends: at the first "=", but for the "=C:" entries of
// Windows, whose name starts with one.
const char* name_end(const char* entry) {
    if constexpr (VARIABLE_NAMES_IGNORE_CASE) {
        if (entry[0] == '=') return std::strchr(entry + 1, '=');
    }
    return std::strchr(entry, '=');
}

}  // namespace

void Environment::load_process_environment() {
    for_each_process_variable(
        [](const char* entry, void* self) {
            static_cast<Environment*>(self)->entries_.push_back(dup_string(entry));
        },
        this);
    rebuild_index();
}

void Environment::rebuild_index() {
    // Until the index is whole again (running out of memory ends the run
    // midway), finding scans the entries.
    indexed_ = false;
    by_name_.clear();
    for (const char* e : entries_) {
        const char* equals = name_end(e);
        if (!equals) continue;
        std::string_view name(e, static_cast<std::size_t>(equals - e));
        std::size_t hash = name_hash(name);
        auto& slot = by_name_.place(hash, has_name(name));
        if (!slot.record) by_name_.fill(slot, hash, e);
    }
    indexed_ = true;
}

std::vector<std::size_t, RunAllocator<std::size_t>> Environment::matches(const char* name, std::size_t length) const {
    std::vector<std::size_t, RunAllocator<std::size_t>> found;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const char* e = entries_[i];
        if (same_name(e, name, length)) found.push_back(i);
    }
    return found;
}

const char* Environment::find(const char* name) const { return find(name, std::strlen(name)); }

const char* Environment::find(const char* name, std::size_t length) const {
    std::string_view key(name, length);
    // The scan takes "A=B" for the start of an entry "A=B=c"; the index
    // knows only the names before the first "=".
    if (!indexed_ || key.find('=') != std::string_view::npos) return scan(name, length);
    const char* entry = by_name_.find(name_hash(key), has_name(key));
    return entry ? entry + length + 1 : nullptr;
}

const char* Environment::scan(const char* name, std::size_t length) const {
    for (const char* e : entries_) {
        if (same_name(e, name, length)) return e + length + 1;
    }
    return nullptr;
}

Environment::SetResult Environment::set(const char* entry) {
    const char* equals = name_end(entry);
    if (!equals) return SetResult::no_equals;
    std::size_t length = static_cast<std::size_t>(equals - entry);
    auto found = matches(entry, length);
    if (found.size() > 1) return SetResult::duplicate;
    bool removing = equals[1] == '\0';
    if (found.empty()) {
        if (!removing) entries_.push_back(dup_string(entry));
    } else if (removing) {
        free_block(entries_[found[0]]);
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(found[0]));
    } else {
        char* copy = dup_string(entry);
        free_block(entries_[found[0]]);
        entries_[found[0]] = copy;
    }
    rebuild_index();
    return SetResult::changed;
}

char* const* Environment::block() {
    // Only the pointers are copied; the strings still belong to entries_.
    block_.assign(entries_.begin(), entries_.end());
    block_.push_back(nullptr);
    return block_.data();
}

}  // namespace tarvo
