#include "platform/task.h"

#include <map>
#include <mutex>
#include <new>

#include "platform/handle_set.h"
#include "platform/message_queue.h"

namespace tarvo {

namespace {

constexpr uint16_t FIRST_INSTANCE = 32;  // below 32 a start result is an error code

std::mutex tasks_lock;
struct TaskTable {
    HandleSet tasks{1};
    HandleSet instances{FIRST_INSTANCE};
    std::map<uint16_t, TaskEntry> entries;
};
// Outlives every thread, the watcher included; made in place, so that its
// making cannot fail for want of memory (its empty containers take none).
TaskTable& table() {
    alignas(TaskTable) static unsigned char storage[sizeof(TaskTable)];
    static auto& t = *new (storage) TaskTable;
    return t;
}

uint16_t add_thread_task() {
    std::lock_guard<std::mutex> guard(tasks_lock);
    TaskTable& t = table();
    uint16_t handle = t.tasks.allocate();
    if (handle != 0) t.entries[handle] = TaskEntry{handle, 0, 0};
    return handle;
}

void remove_task(uint16_t handle, uint16_t instance) {
    std::lock_guard<std::mutex> guard(tasks_lock);
    TaskTable& t = table();
    t.entries.erase(handle);
    t.tasks.release(handle);
    if (instance != 0) t.instances.release(instance);
}

struct ThreadTask {
    uint16_t handle = add_thread_task();
    ~ThreadTask() {
        drop_task_queue(handle);
        remove_task(handle, 0);
    }
};

thread_local uint16_t task_override = 0;

}  // namespace

uint16_t GetCurrentTask() {
    if (task_override != 0) return task_override;
    thread_local ThreadTask task;
    return task.handle;
}

bool TaskFindHandle(TaskEntry* entry, uint16_t task) {
    std::lock_guard<std::mutex> guard(tasks_lock);
    auto& entries = table().entries;
    auto found = entries.find(task);
    if (found == entries.end()) return false;
    *entry = found->second;
    return true;
}

bool new_program_task(uint16_t parent, TaskEntry* entry) {
    std::lock_guard<std::mutex> guard(tasks_lock);
    TaskTable& t = table();
    uint16_t handle = 0;
    uint16_t instance = 0;
    try {
        handle = t.tasks.allocate();
        if (handle != 0) instance = t.instances.allocate();
        if (instance != 0) {
            *entry = TaskEntry{handle, parent, instance};
            t.entries[handle] = *entry;
            return true;
        }
    } catch (...) {
        if (instance != 0) t.instances.release(instance);
    }
    if (handle != 0) t.tasks.release(handle);
    return false;
}

void release_program_task(const TaskEntry& entry) { remove_task(entry.task, entry.instance); }

CurrentTaskOverride::CurrentTaskOverride(uint16_t task) : previous_(task_override) {
    task_override = task;
}

CurrentTaskOverride::~CurrentTaskOverride() { task_override = previous_; }

}  // namespace tarvo
