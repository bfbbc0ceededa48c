// Tasks: every thread that calls the library is a task, and so is every
// program the layer has started. A task handle is never reused while its
// thread or program lives.
#pragma once

#include <cstdint>

namespace tarvo {

struct TaskEntry {
    uint16_t task;
    uint16_t parent;    // the task that started the program; 0 for a thread
    uint16_t instance;  // the program's instance handle (32 or more); 0 for a thread
};

// The calling thread's task handle. While the layer tells the notification
// callbacks of a program's end, it is that program's task. 0 only when a
// thread's first call finds no memory for its entry (a later call tries
// again); a thread that has started a run always has its handle.
uint16_t GetCurrentTask();

// Fills entry for a live task and returns true; false when no such task lives.
bool TaskFindHandle(TaskEntry* entry, uint16_t task);

// Inside the layer: the task of a program about to start, a child of parent,
// with a fresh instance handle. False when no handle is free.
bool new_program_task(uint16_t parent, TaskEntry* entry);
void release_program_task(const TaskEntry& entry);

// Inside the layer: while it lives, GetCurrentTask on this thread gives task.
class CurrentTaskOverride {
public:
    explicit CurrentTaskOverride(uint16_t task);
    ~CurrentTaskOverride();
    CurrentTaskOverride(const CurrentTaskOverride&) = delete;
    CurrentTaskOverride& operator=(const CurrentTaskOverride&) = delete;

private:
    uint16_t previous_;
};

}  // namespace tarvo
