// Task notifications: callbacks that learn of every program's end. They are
// keyed by the callback, so whichever task registered one, any task may
// remove it.
#pragma once

#include <cstdint>

namespace tarvo {

constexpr uint16_t NFY_EXITTASK = 5;
constexpr uint16_t NF_NORMAL = 0;

using NotifyCallback = uint16_t (*)(uint16_t id, uint32_t data);

// False when the callback is registered already or 16 are registered.
bool NotifyRegister(uint16_t task, NotifyCallback callback, uint16_t flags);
bool NotifyUnRegister(NotifyCallback callback);

// Inside the layer: calls every registered callback with NFY_EXITTASK while
// GetCurrentTask on this thread gives the ended task. Never called with a
// lock of the layer held.
void notify_task_exit(uint16_t task);

// Testing: successful NotifyRegister calls so far; whether the callback is
// registered now; and making the next registrations fail.
uint64_t testing_notify_register_calls();
bool testing_notify_registered(NotifyCallback callback);
void testing_fail_notify_register(bool fail);

}  // namespace tarvo
