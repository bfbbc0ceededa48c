/*
 * Holds NAME=value strings in a vector, with a hash index that points into the same strings. A
 * change searches the vector, edits it and rebuilds the index; a lookup uses the index, or scans
 * the vector when the index is not whole or the name contains "=". The value returned lies inside
 * its entry, so it is good only until that entry is replaced or removed.
 */
#include "runtime/environment.h"

#include <cstring>
#include <string_view>

extern char** environ;

namespace tarvo {

namespace {

auto has_name(std::string_view name) {
    return [name](const char* entry) {
        // strncmp stops at the NUL of a shorter entry, so the character after the name is read
        // only when the whole name matched.
        return std::strncmp(entry, name.data(), name.size()) == 0 && entry[name.size()] == '=';
    };
}

}  // namespace

void Environment::load_process_environment() {
    for (char** e = environ; e && *e; ++e) entries_.push_back(dup_string(*e));
    rebuild_index();
}

void Environment::rebuild_index() {
    // Until the index is whole again (running out of memory ends the run
    // midway), finding scans the entries.
    indexed_ = false;
    by_name_.clear();
    for (const char* e : entries_) {
        const char* equals = std::strchr(e, '=');
        // An entry without "=" cannot be found by name, but it stays in entries_ and so in
        // block().
        if (!equals) continue;
        std::string_view name(e, static_cast<std::size_t>(equals - e));
        std::size_t hash = hash_text(name);
        auto& slot = by_name_.place(hash, has_name(name));
        // A slot already filled is left alone, so the first of two entries with the same name
        // wins, as it does in scan.
        if (!slot.record) by_name_.fill(slot, hash, e);
    }
    indexed_ = true;
}

std::vector<std::size_t, RunAllocator<std::size_t>> Environment::matches(const char* name, std::size_t length) const {
    std::vector<std::size_t, RunAllocator<std::size_t>> found;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const char* e = entries_[i];
        if (std::strncmp(e, name, length) == 0 && e[length] == '=') found.push_back(i);
    }
    return found;
}

const char* Environment::find(const char* name) const { return find(name, std::strlen(name)); }

const char* Environment::find(const char* name, std::size_t length) const {
    std::string_view key(name, length);
    // The scan takes "A=B" for the start of an entry "A=B=c"; the index
    // knows only the names before the first "=".
    if (!indexed_ || key.find('=') != std::string_view::npos) return scan(name, length);
    const char* entry = by_name_.find(hash_text(key), has_name(key));
    // For "PATH" the value starts 5 characters in, just past the "=".
    return entry ? entry + length + 1 : nullptr;
}

const char* Environment::scan(const char* name, std::size_t length) const {
    for (const char* e : entries_) {
        if (std::strncmp(e, name, length) == 0 && e[length] == '=') return e + length + 1;
    }
    return nullptr;
}

Environment::SetResult Environment::set(const char* entry) {
    const char* equals = std::strchr(entry, '=');
    if (!equals) return SetResult::no_equals;
    std::size_t length = static_cast<std::size_t>(equals - entry);
    auto found = matches(entry, length);
    if (found.size() > 1) return SetResult::duplicate;
    bool removing = equals[1] == '\0';
    if (found.empty()) {
        // Removing a variable that is not there leaves the entries alone and still reports
        // changed.
        if (!removing) entries_.push_back(dup_string(entry));
    } else if (removing) {
        free_block(entries_[found[0]]);
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(found[0]));
    } else {
        // Copied before the old string is freed: if memory runs out here, the old entry and the
        // index that points to it are both still good.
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
