/*
 * Keeps the windows in one process-wide table keyed by 16-bit handle, with one mutex held for each
 * access. The exported functions take the lock and then look the handle up through find, whose
 * pointer is good only while that lock is held. Enumeration copies the handles out first, so its
 * callback runs unlocked and may call back into the registry.
 */
#include "platform/window.h"

#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "platform/handle_set.h"
#include "platform/task.h"

namespace tarvo {

namespace {

struct Window {
    uint16_t task;
    uint16_t parent;
    WNDPROC procedure;
    bool enabled;
};

std::mutex windows_lock;
struct WindowTable {
    HandleSet handles{1};
    std::map<uint16_t, Window> windows;  // handles rise, so this is creation order until they wrap
};
WindowTable& table() {
    // Outlives every thread; made in place, so that an unloaded library
    // leaves no block behind once its windows are gone.
    alignas(WindowTable) static unsigned char storage[sizeof(WindowTable)];
    static auto& t = *new (storage) WindowTable;
    return t;
}

Window* find(uint16_t hwnd) {
    auto& windows = table().windows;
    auto found = windows.find(hwnd);
    return found == windows.end() ? nullptr : &found->second;
}

}  // namespace

uint16_t CreateWindow(WNDPROC procedure, uint16_t parent) {
    uint16_t task = GetCurrentTask();
    std::lock_guard<std::mutex> guard(windows_lock);
    WindowTable& t = table();
    // Parent 0 means no parent; another value must name a window that is in the table now.
    if (parent != 0 && !find(parent)) return 0;
    uint16_t hwnd = 0;
    try {
        hwnd = t.handles.allocate();
        if (hwnd != 0) t.windows[hwnd] = Window{task, parent, procedure, true};
    } catch (...) {
        // When the map insertion throws, the handle is already taken and must go back; when
        // allocate itself throws, hwnd is still 0.
        if (hwnd != 0) t.handles.release(hwnd);
        hwnd = 0;
    }
    return hwnd;
}

bool DestroyWindow(uint16_t hwnd) {
    std::lock_guard<std::mutex> guard(windows_lock);
    WindowTable& t = table();
    if (!t.windows.erase(hwnd)) return false;
    t.handles.release(hwnd);
    return true;
}

bool EnumTaskWindows(uint16_t task, WNDENUMPROC fn, int32_t lParam) {
    std::vector<uint16_t> of_task;
    try {
        std::lock_guard<std::mutex> guard(windows_lock);
        for (const auto& [hwnd, window] : table().windows)
            if (window.task == task) of_task.push_back(hwnd);
    } catch (...) {
        return false;
    }
    // The list is a snapshot: a window that fn destroys before its turn is still passed to fn, and
    // one that fn creates is not.
    for (uint16_t hwnd : of_task)
        if (fn(hwnd, lParam) == 0) break;
    // Also true when fn stopped early; false means only that the list could not be built.
    return true;
}

uint16_t GetParent(uint16_t hwnd) {
    std::lock_guard<std::mutex> guard(windows_lock);
    Window* w = find(hwnd);
    return w ? w->parent : 0;
}

bool EnableWindow(uint16_t hwnd, bool enable) {
    std::lock_guard<std::mutex> guard(windows_lock);
    Window* w = find(hwnd);
    if (!w) return false;
    // Read before the store: enabling a disabled window gives true, and enabling it once more
    // gives false.
    bool was_disabled = !w->enabled;
    w->enabled = enable;
    return was_disabled;
}

bool IsWindowEnabled(uint16_t hwnd) {
    std::lock_guard<std::mutex> guard(windows_lock);
    Window* w = find(hwnd);
    return w && w->enabled;
}

WNDPROC window_procedure(uint16_t hwnd) {
    std::lock_guard<std::mutex> guard(windows_lock);
    Window* w = find(hwnd);
    return w ? w->procedure : nullptr;
}

uint16_t window_task(uint16_t hwnd) {
    std::lock_guard<std::mutex> guard(windows_lock);
    Window* w = find(hwnd);
    return w ? w->task : 0;
}

}  // namespace tarvo
