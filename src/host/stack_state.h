// A run's private stack and what crosses between it and the host's stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>

#include "platform/fiber.h"
#include "tarvo/tarvo.h"

namespace tarvo {

// The private stack of a run with stack_mode 1. The engine itself needs
// little: the dependency walk is not recursive, macro expansion keeps its
// pieces on the heap, and include nesting stops at 64 levels; that deepest
// case (64 includes, each expanding a 2,000-macro chain) touches about 12 KB
// of stack with 64-bit frames, 28 KB in the unoptimised AddressSanitizer
// build with its redzones. But in-process tools run on this stack too, and a
// host's compiler may expect the 8 MiB of an ordinary main thread; since the
// kernel commits stack pages only when they are touched, reserving that much
// costs address space, not memory.
constexpr std::size_t PRIVATE_STACK_SIZE = std::size_t{8} << 20;

enum class TrampolineRole : uint8_t { progress, output, message, target, file, activity };

// One trampoline call's arguments and the host's progress answer, kept in
// the run rather than on the stack the call came from.
struct TrampolineScratch {
    TrampolineRole role = TrampolineRole::progress;
    int32_t progress_value = 0;
    int16_t progress_result = 0;
    const char* text = nullptr;  // output text, target name or file name
    uint16_t file_value = 0;
    const MessageRecord* message = nullptr;
    const ActivityRecord* activity = nullptr;
};

struct PrivateStack {
    Fiber fiber;
    // The driver's arguments, saved before the switch.
    int argc = 0;
    char** argv = nullptr;
    int status = 0;  // what the driver gave, when it returned
    // What runs at the bottom of the private stack.
    void (*task)(void* context) = nullptr;
    void* task_context = nullptr;
    // Work the private stack has asked the host's stack to do.
    void (*host_work)(void* context) = nullptr;
    void* host_work_context = nullptr;
    // What the host work threw, or what ended the task, carried across.
    std::exception_ptr failure;
    TrampolineScratch scratch;
};

}  // namespace tarvo
