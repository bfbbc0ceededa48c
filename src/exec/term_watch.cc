/*
 * Links caller-supplied watches into one list and posts a message to a waiting task when the
 * program recorded in its watch exits. The exit callback is registered with the first watch and
 * unregistered with the last. Watches are linked in place through their own pointers, so each must
 * stay valid until removed.
 */
#include "exec/term_watch.h"

#include <mutex>

#include "host/export.h"
#include "platform/message_queue.h"
#include "platform/notify_register.h"
#include "platform/task.h"
#include "platform/window.h"

namespace tarvo {

namespace {

std::mutex watch_lock;
TermWatch* watch_head = nullptr;
uint16_t watch_count = 0;

// Needs watch_lock held. Compares addresses without reading the given watch, so its links may
// still be unset.
bool in_list(const TermWatch* watch) {
    for (TermWatch* w = watch_head; w; w = w->next)
        if (w == watch) return true;
    return false;
}

}  // namespace

void set_watch_program(TermWatch* watch, uint16_t instance) {
    std::lock_guard<std::mutex> guard(watch_lock);
    watch->program_instance = instance;
}

std::size_t testing_term_watch_count() {
    std::lock_guard<std::mutex> guard(watch_lock);
    return watch_count;
}

}  // namespace tarvo

using namespace tarvo;

TARVO_EXPORT uint16_t WINEXECENABLEWINDOW(uint16_t window, int32_t value) {
    // Just the low 16 bits count: 0x10000 disables the window, 0x10001 enables it.
    if (GetParent(window) == 0) EnableWindow(window, (value & 0xFFFF) != 0);
    return 1;
}

TARVO_EXPORT uint16_t _ADDTERMDATA(TermWatch* watch) {
    if (!watch) return 0;
    std::lock_guard<std::mutex> guard(watch_lock);
    if (in_list(watch)) return 0;
    // Registering comes before any change to the list, so a failure leaves count and links as they
    // were.
    if (watch_count == 0 && !NotifyRegister(watch->waiting_task, WINEXECANDWAITCALLBACK, NF_NORMAL))
        return 0;
    ++watch_count;
    watch->previous = nullptr;
    watch->next = watch_head;
    if (watch_head) watch_head->previous = watch;
    watch_head = watch;
    return 1;
}

TARVO_EXPORT void _REMOVETERMDATA(TermWatch* watch) {
    std::lock_guard<std::mutex> guard(watch_lock);
    if (!watch || !in_list(watch)) return;
    if (--watch_count == 0) NotifyUnRegister(WINEXECANDWAITCALLBACK);
    if (watch->previous) watch->previous->next = watch->next;
    else watch_head = watch->next;
    if (watch->next) watch->next->previous = watch->previous;
    watch->next = nullptr;
    watch->previous = nullptr;
}

TARVO_EXPORT uint16_t WINEXECANDWAITCALLBACK(uint16_t id, uint32_t) {
    if (id != NFY_EXITTASK) return 0;
    TaskEntry ended;
    if (!TaskFindHandle(&ended, GetCurrentTask())) return 0;
    std::lock_guard<std::mutex> guard(watch_lock);
    // No early exit: every watch matching both parent and instance gets a message, and stays
    // linked afterwards.
    for (TermWatch* w = watch_head; w; w = w->next)
        if (w->waiting_task == ended.parent && w->program_instance == ended.instance)
            PostAppMessage(w->waiting_task, TASK_ENDED_MESSAGE, 0, 0);
    return 0;
}
