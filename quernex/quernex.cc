// The stand-in of the host's tool library: tools are registered at run time
// by a host or a test. The registry is shared by every thread; its lock is
// never held while a tool or hook runs.
#include "tarvo/quernex.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Tool {
    ToolDescriptor descriptor;  // first: callers hold a pointer to it
    std::string name;
    quernex_tool_fn run;
    void* context;
};

std::mutex registry_lock;
std::vector<std::unique_ptr<Tool>>& registry() {
    static std::vector<std::unique_ptr<Tool>> tools;
    return tools;
}
void (*end_hook)(void*) = nullptr;
void* end_hook_context = nullptr;

bool same_name(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return i == a.size() && b[i] == '\0';
}

}  // namespace

#define QUERNEX_EXPORT extern "C" __attribute__((visibility("default")))

QUERNEX_EXPORT int quernex_register_tool(const char* name, uint16_t activity_index, const void* tool_info,
                                         uint16_t (*value_fn)(void), quernex_tool_fn run, void* context) {
    if (!name || !run) return 0;
    try {
        auto tool = std::make_unique<Tool>();
        tool->descriptor = ToolDescriptor{activity_index, tool_info, value_fn};
        tool->name = name;
        tool->run = run;
        tool->context = context;
        std::lock_guard<std::mutex> guard(registry_lock);
        for (const auto& t : registry())
            if (same_name(t->name, name)) return 0;
        registry().push_back(std::move(tool));
        return 1;
    } catch (...) {
        return 0;
    }
}

QUERNEX_EXPORT void quernex_unregister_all(void) {
    std::lock_guard<std::mutex> guard(registry_lock);
    registry().clear();
}

QUERNEX_EXPORT const ToolDescriptor* quernex_find_tool(const char* upper_case_name) {
    if (!upper_case_name) return nullptr;
    std::lock_guard<std::mutex> guard(registry_lock);
    for (const auto& t : registry())
        if (same_name(t->name, upper_case_name)) return &t->descriptor;
    return nullptr;
}

QUERNEX_EXPORT int16_t quernex_run_tool(const ToolDescriptor* tool, int16_t argc, char** argv,
                                        const HostCallbacks* callbacks) {
    quernex_tool_fn run = nullptr;
    void* context = nullptr;
    {
        std::lock_guard<std::mutex> guard(registry_lock);
        for (const auto& t : registry()) {
            if (&t->descriptor == tool) {
                run = t->run;
                context = t->context;
                break;
            }
        }
    }
    if (!run) return -1;
    return run(context, argc, argv, callbacks);
}

QUERNEX_EXPORT int16_t quernex_end_tools(void) {
    void (*hook)(void*);
    void* context;
    {
        std::lock_guard<std::mutex> guard(registry_lock);
        hook = end_hook;
        context = end_hook_context;
    }
    if (hook) hook(context);
    return 0;
}

QUERNEX_EXPORT void quernex_set_end_hook(void (*hook)(void* context), void* context) {
    std::lock_guard<std::mutex> guard(registry_lock);
    end_hook = hook;
    end_hook_context = context;
}
