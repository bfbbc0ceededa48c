#include "platform/task.h"

#include <pthread.h>

#include <cstdint>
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

// 0 when no handle is free or there is no memory for the entry.
uint16_t add_thread_task() {
    std::lock_guard<std::mutex> guard(tasks_lock);
    TaskTable& t = table();
    uint16_t handle = 0;
    try {
        handle = t.tasks.allocate();
        if (handle != 0) t.entries[handle] = TaskEntry{handle, 0, 0};
        return handle;
    } catch (const std::bad_alloc&) {
        if (handle != 0) t.tasks.release(handle);
        return 0;
    }
}

void remove_task(uint16_t handle, uint16_t instance) {
    std::lock_guard<std::mutex> guard(tasks_lock);
    TaskTable& t = table();
    t.entries.erase(handle);
    t.tasks.release(handle);
    if (instance != 0) t.instances.release(instance);
}

// A thread's task ends with the thread. Not through a thread_local with a
// destructor: registering one allocates, and glibc aborts the process when
// that fails. The handle is plain thread-local data, and a key made once
// gives it back when the thread ends.
thread_local uint16_t thread_task = 0;
pthread_once_t task_key_once = PTHREAD_ONCE_INIT;
pthread_key_t task_key;
bool task_key_made = false;

// Runs on the ending thread: a build it starts from a later destructor
// makes a new task, given back in the next round.
void end_thread_task(void* value) {
    auto handle = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(value));
    thread_task = 0;
    drop_task_queue(handle);
    remove_task(handle, 0);
}

void make_task_key() { task_key_made = ::pthread_key_create(&task_key, end_thread_task) == 0; }

// Once the library is unloaded, a thread that ends later must not call into it.
[[gnu::destructor]] void delete_task_key() {
    if (task_key_made) ::pthread_key_delete(task_key);
}

thread_local uint16_t task_override = 0;

}  // namespace

uint16_t GetCurrentTask() {
    if (task_override != 0) return task_override;
    if (thread_task != 0) return thread_task;
    uint16_t handle = add_thread_task();
    if (handle == 0) return 0;
    ::pthread_once(&task_key_once, make_task_key);
    // Without the key (or its slot) the handle is never given back, but it
    // serves the thread all the same.
    if (task_key_made) ::pthread_setspecific(task_key, reinterpret_cast<void*>(uintptr_t{handle}));
    thread_task = handle;
    return handle;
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
