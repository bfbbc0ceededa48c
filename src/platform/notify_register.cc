/*
 * Keeps one process-wide list of callbacks in registration order and calls them in turn when a
 * task ends. A mutex guards the list, but notify_task_exit calls from a copy with the mutex
 * released, so a callback may itself register or unregister without deadlock.
 */
#include "platform/notify_register.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cstddef>

#include "platform/task.h"

namespace tarvo {

namespace {

// A fixed table: registering needs no memory, so a program start never
// fails for want of it here.
constexpr std::size_t MAX_CALLBACKS = 16;
// Only the first count entries mean anything; begin and end keep searches and loops within them.
struct Callbacks {
    NotifyCallback entries[MAX_CALLBACKS];
    std::size_t count = 0;
    NotifyCallback* begin() { return entries; }
    NotifyCallback* end() { return entries + count; }
};
std::mutex callbacks_lock;
Callbacks all;
std::atomic<uint64_t> register_calls{0};
std::atomic<bool> fail_register{false};

}  // namespace

bool NotifyRegister(uint16_t, NotifyCallback callback, uint16_t) {
    if (!callback || fail_register) return false;
    std::lock_guard<std::mutex> guard(callbacks_lock);
    if (std::find(all.begin(), all.end(), callback) != all.end()) return false;
    if (all.count == MAX_CALLBACKS) return false;
    all.entries[all.count++] = callback;
    ++register_calls;
    return true;
}

bool NotifyUnRegister(NotifyCallback callback) {
    std::lock_guard<std::mutex> guard(callbacks_lock);
    auto found = std::find(all.begin(), all.end(), callback);
    if (found == all.end()) return false;
    // Closes the gap and keeps the order, which decides who is called before a nonzero answer
    // stops the loop. Removing B from A, B, C moves C to slot 1 and leaves count at 2.
    std::copy(found + 1, all.end(), found);
    --all.count;
    return true;
}

void notify_task_exit(uint16_t task) {
    Callbacks now;
    {
        std::lock_guard<std::mutex> guard(callbacks_lock);
        // Changes made after this copy don't affect the current round: a callback removed
        // meanwhile may still be called.
        now = all;
    }
    CurrentTaskOverride as_ended(task);
    // A callback that answers nonzero has handled the notification.
    for (NotifyCallback callback : now)
        if (callback(NFY_EXITTASK, 0) != 0) break;
}

uint64_t testing_notify_register_calls() { return register_calls; }

bool testing_notify_registered(NotifyCallback callback) {
    std::lock_guard<std::mutex> guard(callbacks_lock);
    return std::find(all.begin(), all.end(), callback) != all.end();
}

void testing_fail_notify_register(bool fail) { fail_register = fail; }

}  // namespace tarvo
