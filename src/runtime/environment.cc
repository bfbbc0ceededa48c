#include "runtime/environment.h"

#include <cstring>

extern char** environ;

namespace tarvo {

void Environment::load_process_environment() {
    for (char** e = environ; e && *e; ++e) entries_.push_back(dup_string(*e));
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
        if (!removing) entries_.push_back(dup_string(entry));
    } else if (removing) {
        free_block(entries_[found[0]]);
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(found[0]));
    } else {
        char* copy = dup_string(entry);
        free_block(entries_[found[0]]);
        entries_[found[0]] = copy;
    }
    return SetResult::changed;
}

char* const* Environment::block() {
    block_.assign(entries_.begin(), entries_.end());
    block_.push_back(nullptr);
    return block_.data();
}

}  // namespace tarvo
