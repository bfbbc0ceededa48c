// The system's own block, through its W function: the C library's copy of
// it is converted once at the start and knows no later change.
#include "platform/process_environment.h"

#include <cwchar>
#include <memory>
#include <string>

#include "platform/system_text-windows.h"

namespace tarvo {

namespace {

struct FreeStrings {
    void operator()(wchar_t* block) const { ::FreeEnvironmentStringsW(block); }
};

}  // namespace

void for_each_process_variable(void (*take)(const char* entry, void* context), void* context) {
    std::unique_ptr<wchar_t, FreeStrings> block(::GetEnvironmentStringsW());
    if (!block) return;
    std::string entry;
    for (const wchar_t* e = block.get(); *e; e += std::wcslen(e) + 1)
        if (from_wide(e, std::wcslen(e), &entry)) take(entry.c_str(), context);
}

}  // namespace tarvo
