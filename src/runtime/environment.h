// The run's own copy of the process environment. MAKEFLAGS, the macro
// fallback, "set" and started programs use it; the process environment is
// never changed, so runs on other threads never see each other's changes.
#pragma once

#include <vector>

#include "runtime/memory.h"
#include "runtime/record_table.h"

namespace tarvo {

class Environment {
public:
    // Copies the process environment onto the run's heap.
    void load_process_environment();

    // The value of the variable of exactly that name (on Windows, of that
    // name whatever its ASCII case, as the system finds it), or nullptr.
    const char* find(const char* name) const;
    const char* find(const char* name, std::size_t length) const;

    enum class SetResult { changed, no_equals, duplicate };
    // Applies a NAME=value entry: an empty value removes the variable, an
    // existing one (found as find finds it) is replaced in place, a new one
    // is appended.
    SetResult set(const char* entry);

    // NULL-terminated NAME=value strings, valid until the next set.
    char* const* block();

private:
    // Indexes of the entries whose name is exactly `name`.
    std::vector<std::size_t, RunAllocator<std::size_t>> matches(const char* name, std::size_t length) const;
    const char* scan(const char* name, std::size_t length) const;
    // Macro references look names up by the thousand; changes are rare, and
    // each rebuilds the index.
    void rebuild_index();

    std::vector<char*, RunAllocator<char*>> entries_;
    std::vector<char*, RunAllocator<char*>> block_;
    RecordTable<const char> by_name_;  // the first entry of each name
    bool indexed_ = false;
};

}  // namespace tarvo
