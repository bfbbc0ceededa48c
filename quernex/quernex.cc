// The stand-in of the host's tool library: tools are registered at run time
// by a host or a test. The registry is shared by every thread; its lock is
// never held while a tool or hook runs.
//
// Every start of a program linked against TARVO loads this library, so it
// uses nothing of the C++ runtime: no containers, no exceptions, no static
// objects with constructors. It then brings no copy of that runtime of its
// own to map, relocate and set up at each start.
#include "tarvo/quernex.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>

namespace {

struct Tool {
    ToolDescriptor descriptor;  // first: callers hold a pointer to it
    Tool* next;
    quernex_tool_fn run;
    void* context;
    char name[];  // NUL-terminated, as registered
};

// A plain pthread mutex: std::mutex would bring the runtime's error
// reporting along.
pthread_mutex_t registry_lock = PTHREAD_MUTEX_INITIALIZER;

class RegistryGuard {
public:
    RegistryGuard() { pthread_mutex_lock(&registry_lock); }
    ~RegistryGuard() { pthread_mutex_unlock(&registry_lock); }
    RegistryGuard(const RegistryGuard&) = delete;
    RegistryGuard& operator=(const RegistryGuard&) = delete;
};
Tool* first_tool = nullptr;  // the latest registered first
void (*end_hook)(void*) = nullptr;
void* end_hook_context = nullptr;

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool same_name(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (fold(*a) != fold(*b)) return false;
    return *a == *b;
}

// Called with registry_lock held.
Tool* tool_named(const char* name) {
    for (Tool* t = first_tool; t; t = t->next)
        if (same_name(t->name, name)) return t;
    return nullptr;
}

}  // namespace

#define QUERNEX_EXPORT extern "C" __attribute__((visibility("default")))

QUERNEX_EXPORT int quernex_register_tool(const char* name, uint16_t activity_index, const void* tool_info,
                                         uint16_t (*value_fn)(void), quernex_tool_fn run, void* context) {
    if (!name || !run) return 0;
    std::size_t length = std::strlen(name);
    auto* tool = static_cast<Tool*>(std::malloc(sizeof(Tool) + length + 1));
    if (!tool) return 0;
    tool->descriptor = ToolDescriptor{activity_index, tool_info, value_fn};
    tool->run = run;
    tool->context = context;
    std::memcpy(tool->name, name, length + 1);
    RegistryGuard guard;
    if (tool_named(name)) {
        std::free(tool);
        return 0;
    }
    tool->next = first_tool;
    first_tool = tool;
    return 1;
}

QUERNEX_EXPORT void quernex_unregister_all(void) {
    Tool* tools;
    {
        RegistryGuard guard;
        tools = first_tool;
        first_tool = nullptr;
    }
    while (tools) {
        Tool* next = tools->next;
        std::free(tools);
        tools = next;
    }
}

QUERNEX_EXPORT const ToolDescriptor* quernex_find_tool(const char* upper_case_name) {
    if (!upper_case_name) return nullptr;
    RegistryGuard guard;
    Tool* tool = tool_named(upper_case_name);
    return tool ? &tool->descriptor : nullptr;
}

QUERNEX_EXPORT int16_t quernex_run_tool(const ToolDescriptor* tool, int16_t argc, char** argv,
                                        const HostCallbacks* callbacks) {
    quernex_tool_fn run = nullptr;
    void* context = nullptr;
    {
        RegistryGuard guard;
        for (Tool* t = first_tool; t; t = t->next) {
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
        RegistryGuard guard;
        hook = end_hook;
        context = end_hook_context;
    }
    if (hook) hook(context);
    return 0;
}

QUERNEX_EXPORT void quernex_set_end_hook(void (*hook)(void* context), void* context) {
    RegistryGuard guard;
    end_hook = hook;
    end_hook_context = context;
}
