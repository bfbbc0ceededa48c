// The names of a target's dependencies as one text, each followed by one
// blank: the value of $** and of the names a visit event carries.
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>

#include "makefile/database.h"
#include "runtime/memory.h"

namespace tarvo {

// A text of names, each followed by one blank, sized exactly.
struct NameText {
    explicit NameText(std::size_t size) : text(static_cast<char*>(alloc_or_die(size + 1))) { text[0] = '\0'; }
    // The names of the target's dependencies, in their order.
    explicit NameText(const Target* target) : NameText(names_size(target)) {
        for (const DependencyNode* n = target->dependencies.head; n; n = n->next) append(n->target->name());
    }
    ~NameText() { free_block(text); }
    NameText(const NameText&) = delete;
    NameText& operator=(const NameText&) = delete;
    void append(const char* name) {
        std::size_t length = std::strlen(name);
        std::memcpy(text + used, name, length);
        used += length;
        text[used++] = ' ';
        text[used] = '\0';
    }
    char* text;
    std::size_t used = 0;

private:
    static std::size_t names_size(const Target* target) {
        std::size_t size = 0;
        for (const DependencyNode* n = target->dependencies.head; n; n = n->next)
            size += std::strlen(n->target->name()) + 1;
        return size;
    }
};

// The names of a target's dependencies, put together when first asked
// for: the log finds most targets of a big build up to date without them.
class LazyNameText {
public:
    explicit LazyNameText(const Target* target) : target_(target) {}
    const char* text() {
        if (!names_) names_.emplace(target_);
        return names_->text;
    }

private:
    const Target* target_;
    std::optional<NameText> names_;
};

}  // namespace tarvo
