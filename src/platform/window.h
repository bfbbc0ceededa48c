// A minimal window registry: a host or a test creates windows for its task,
// each with a procedure and an optional parent, so that a wait can disable
// and enable the task's top-level windows and dispatch messages to them.
#pragma once

#include <cstdint>

namespace tarvo {

using WNDPROC = int32_t (*)(uint16_t hwnd, uint16_t message, uint16_t wParam, int32_t lParam);
// Returns nonzero to go on with the enumeration.
using WNDENUMPROC = uint16_t (*)(uint16_t hwnd, int32_t lParam);

// A new enabled window of the calling task; 0 when none can be made.
uint16_t CreateWindow(WNDPROC procedure, uint16_t parent);
bool DestroyWindow(uint16_t hwnd);

// Calls fn for every window of the task, in creation order, until fn
// returns 0. The registry is not locked while fn runs.
bool EnumTaskWindows(uint16_t task, WNDENUMPROC fn, int32_t lParam);
// The window's parent, or 0.
uint16_t GetParent(uint16_t hwnd);
// Returns whether the window was disabled before the call.
bool EnableWindow(uint16_t hwnd, bool enable);
bool IsWindowEnabled(uint16_t hwnd);

// Inside the layer: the window's procedure (or nullptr) and task (or 0).
WNDPROC window_procedure(uint16_t hwnd);
uint16_t window_task(uint16_t hwnd);

}  // namespace tarvo
