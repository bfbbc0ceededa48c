#include "host/stack_switch.h"

#include "host/instance.h"

namespace tarvo {

namespace {

// The first frame of the private stack: whatever ends the task is caught
// here, once every engine frame above has unwound, since no exception can
// travel across a switch.
void private_stack_bottom(void* context) {
    PrivateStack& s = static_cast<Instance*>(context)->stack;
    try {
        s.task(s.task_context);
    } catch (...) {
        s.failure = std::current_exception();
    }
}

void do_host_work(PrivateStack& s) {
    try {
        s.host_work(s.host_work_context);
    } catch (...) {
        s.failure = std::current_exception();
    }
}

}  // namespace

bool create_private_stack() {
    Instance& r = run();
    return r.stack.fiber.create(PRIVATE_STACK_SIZE, private_stack_bottom, &r);
}

std::exception_ptr run_on_private_stack(void (*task)(void* context), void* context) {
    PrivateStack& s = run().stack;
    s.task = task;
    s.task_context = context;
    s.failure = nullptr;
    for (;;) {
        s.fiber.resume();  // back when the private stack sends work, or is done
        if (s.fiber.finished()) break;
        do_host_work(s);
    }
    std::exception_ptr ended = std::move(s.failure);
    s.failure = nullptr;
    return ended;
}

bool on_private_stack() {
    Instance* r = current_instance();
    return r && r->stack.fiber.running();
}

void call_on_host_stack(void (*fn)(void* context), void* context) {
    if (!on_private_stack()) {
        fn(context);
        return;
    }
    PrivateStack& s = run().stack;
    s.host_work = fn;
    s.host_work_context = context;
    s.failure = nullptr;
    swap_stacks();
    s.host_work = nullptr;
    s.host_work_context = nullptr;
    std::exception_ptr failure = std::move(s.failure);
    s.failure = nullptr;
    if (failure) std::rethrow_exception(failure);
}

void swap_stacks() {
    Fiber& fiber = run().stack.fiber;
    if (fiber.running())
        fiber.suspend();
    else
        fiber.resume();
}

}  // namespace tarvo
