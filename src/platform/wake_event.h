// An event that wakes a sleeper on another thread: set by the waking side,
// cleared by the sleeper once it is awake. A wait for programs sleeps on it
// beside the programs' own handles.
#pragma once

#include "platform/system_handle.h"

namespace tarvo {

// A new event, not set, closed in the programs the process starts;
// NO_HANDLE when the system has none to give.
SystemHandle make_wake_event();
// Sets the event; setting one that is set already changes nothing.
void set_wake_event(SystemHandle event);
// Clears the event, whether it was set or not.
void clear_wake_event(SystemHandle event);
void close_wake_event(SystemHandle event);

}  // namespace tarvo
