#include "host/instance.h"

#include <mutex>
#include <new>

#include "platform/task.h"
#include "runtime/run_ground.h"

namespace tarvo {

namespace {

constexpr std::size_t INSTANCE_TABLE_STEP = 10;

struct TableEntry {
    uint16_t task;
    Instance* instance;
};

// The instance table is shared by every thread; it changes only when a run
// starts or ends, and no host code ever runs while its lock is held.
std::mutex table_lock;
std::vector<TableEntry>& table() {
    static std::vector<TableEntry> entries;
    return entries;
}
std::size_t table_capacity = INSTANCE_TABLE_STEP;

thread_local int64_t fail_next_run_at = -1;
thread_local int64_t last_run_allocations = 0;

bool register_entry(uint16_t task, Instance* instance) {
    std::lock_guard<std::mutex> guard(table_lock);
    auto& entries = table();
    std::size_t wanted = entries.size() == table_capacity ? table_capacity + INSTANCE_TABLE_STEP : table_capacity;
    try {
        // The first run makes the table's first block too.
        if (entries.capacity() < wanted) entries.reserve(wanted);
    } catch (const std::bad_alloc&) {
        return false;
    }
    table_capacity = wanted;
    entries.push_back({task, instance});  // within the capacity: allocates nothing
    return true;
}

}  // namespace

constinit thread_local Instance* current_run = nullptr;

Instance* current_instance() { return current_run; }
void use_instance(Instance* instance) {
    current_run = instance;
    current_run_heap = instance ? &instance->heap : nullptr;
}

Instance* create_instance() {
    uint16_t task = GetCurrentTask();
    if (task == 0) return nullptr;
    Instance* instance = nullptr;
    try {
        instance = new Instance();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    instance->task = task;
    instance->heap.fail_allocation(fail_next_run_at);
    fail_next_run_at = -1;
    if (!register_entry(task, instance)) {
        delete instance;
        return nullptr;
    }
    return instance;
}

Instance* find_instance(uint16_t task) {
    if (task == 0) return current_run;
    std::lock_guard<std::mutex> guard(table_lock);
    for (const TableEntry& e : table())
        if (e.task == task) return e.instance;
    return nullptr;
}

void destroy_instance(Instance* instance) {
    {
        std::lock_guard<std::mutex> guard(table_lock);
        auto& entries = table();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it->instance == instance) {
                entries.erase(it);
                break;
            }
        }
    }
    last_run_allocations = instance->heap.allocations();
    // The run's containers give their memory back to the run's heap as they
    // go, so the run stays current while it is taken apart.
    Instance* outer = current_run;
    use_instance(instance);
    delete instance;
    use_instance(outer == instance ? nullptr : outer);
}

std::size_t testing_instance_table_capacity() {
    std::lock_guard<std::mutex> guard(table_lock);
    return table_capacity;
}

std::vector<std::pair<uint16_t, const Instance*>> testing_instance_table() {
    std::lock_guard<std::mutex> guard(table_lock);
    std::vector<std::pair<uint16_t, const Instance*>> copy;
    for (const TableEntry& e : table()) copy.emplace_back(e.task, e.instance);
    return copy;
}

void testing_fail_allocation(int64_t number) { fail_next_run_at = number; }
int64_t testing_last_run_allocations() { return last_run_allocations; }

}  // namespace tarvo
