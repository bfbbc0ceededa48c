// The library-wide list of tasks waiting for a separate program (the
// exported _ADDTERMDATA, _REMOVETERMDATA and WINEXECANDWAITCALLBACK work on
// it). The notification callback runs on the platform's own thread, so the
// list and its count are behind one lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tarvo/legacy.h"

namespace tarvo {

// The private message posted to a waiting task when its program has ended.
constexpr uint16_t TASK_ENDED_MESSAGE = 0x400 + 100;

// Stores the started program's instance in a watch of the list, under the
// list's lock, so the callback sees either no program or the whole handle.
void set_watch_program(TermWatch* watch, uint16_t instance);

// Testing: the count of watches in the list.
std::size_t testing_term_watch_count();

}  // namespace tarvo
