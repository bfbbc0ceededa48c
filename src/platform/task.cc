#include "platform/task.h"

#include <mutex>
#include <set>

namespace tarvo {

namespace {

std::mutex handles_lock;
std::set<uint16_t>& handles_in_use() {
    static std::set<uint16_t> in_use;
    return in_use;
}
uint16_t next_handle = 1;

uint16_t allocate_handle() {
    std::lock_guard<std::mutex> guard(handles_lock);
    auto& in_use = handles_in_use();
    if (in_use.size() >= 0xFFFF) return 0;
    while (next_handle == 0 || in_use.count(next_handle)) ++next_handle;
    uint16_t h = next_handle++;
    in_use.insert(h);
    return h;
}

void release_handle(uint16_t h) {
    std::lock_guard<std::mutex> guard(handles_lock);
    handles_in_use().erase(h);
}

struct ThreadTask {
    uint16_t handle = allocate_handle();
    ~ThreadTask() { release_handle(handle); }
};

}  // namespace

uint16_t GetCurrentTask() {
    thread_local ThreadTask task;
    return task.handle;
}

}  // namespace tarvo
