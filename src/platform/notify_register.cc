#include "platform/notify_register.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include "platform/task.h"

namespace tarvo {

namespace {

std::mutex callbacks_lock;
std::vector<NotifyCallback>& callbacks() {
    // The watcher may run past exit. Made in place, and its block given back
    // when it empties, so that an unloaded library leaves nothing behind.
    using Callbacks = std::vector<NotifyCallback>;
    alignas(Callbacks) static unsigned char storage[sizeof(Callbacks)];
    static auto& all = *new (storage) Callbacks;
    return all;
}
std::atomic<uint64_t> register_calls{0};
std::atomic<bool> fail_register{false};

}  // namespace

bool NotifyRegister(uint16_t, NotifyCallback callback, uint16_t) {
    if (!callback || fail_register) return false;
    std::lock_guard<std::mutex> guard(callbacks_lock);
    auto& all = callbacks();
    if (std::find(all.begin(), all.end(), callback) != all.end()) return false;
    try {
        all.push_back(callback);
    } catch (...) {
        return false;
    }
    ++register_calls;
    return true;
}

bool NotifyUnRegister(NotifyCallback callback) {
    std::lock_guard<std::mutex> guard(callbacks_lock);
    auto& all = callbacks();
    auto found = std::find(all.begin(), all.end(), callback);
    if (found == all.end()) return false;
    all.erase(found);
    if (all.empty()) all.shrink_to_fit();
    return true;
}

void notify_task_exit(uint16_t task) {
    std::vector<NotifyCallback> now;
    try {
        std::lock_guard<std::mutex> guard(callbacks_lock);
        now = callbacks();
    } catch (...) {
        return;
    }
    CurrentTaskOverride as_ended(task);
    // A callback that answers nonzero has handled the notification.
    for (NotifyCallback callback : now)
        if (callback(NFY_EXITTASK, 0) != 0) break;
}

uint64_t testing_notify_register_calls() { return register_calls; }

bool testing_notify_registered(NotifyCallback callback) {
    std::lock_guard<std::mutex> guard(callbacks_lock);
    auto& all = callbacks();
    return std::find(all.begin(), all.end(), callback) != all.end();
}

void testing_fail_notify_register(bool fail) { fail_register = fail; }

}  // namespace tarvo
