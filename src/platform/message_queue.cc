#include "platform/message_queue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/task.h"
#include "platform/wake_event.h"
#include "platform/window.h"

namespace tarvo {

namespace {

struct Waker {
    SystemHandle fd;
    std::thread::id owner;
};

// The lock guards both the messages and the wakers; messages leave in the order they came, except
// where PeekTaskMessage picks one out.
struct Queue {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<Msg> messages;
    std::vector<Waker> wakers;
};

// The calling thread's kept waker: its descriptor and the task whose queue
// it is registered with. Plain values, so the thread's end runs no code.
thread_local SystemHandle kept_waker = NO_HANDLE;
thread_local uint16_t kept_waker_task = 0;

std::mutex queues_lock;
std::map<uint16_t, std::shared_ptr<Queue>>& queues() {
    // Outlives every thread; made in place, so that an unloaded library
    // leaves no block behind once every thread's queue is gone.
    using Queues = std::map<uint16_t, std::shared_ptr<Queue>>;
    alignas(Queues) static unsigned char storage[sizeof(Queues)];
    static auto& all = *new (storage) Queues;
    return all;
}

// The queue of a live thread task, made on first use; nullptr otherwise,
// and when there is no memory to make it.
std::shared_ptr<Queue> find_queue(uint16_t task) noexcept {
    try {
        TaskEntry entry;
        if (!TaskFindHandle(&entry, task) || entry.instance != 0) return nullptr;
        // Finding and adding happen under one lock, so two threads asking first at the same time
        // get the same queue.
        std::lock_guard<std::mutex> guard(queues_lock);
        auto& all = queues();
        auto found = all.find(task);
        if (found != all.end()) return found->second;
        auto queue = std::make_shared<Queue>();
        all.emplace(task, queue);
        return queue;
    } catch (...) {
        return nullptr;
    }
}

bool post(uint16_t task, const Msg& msg) {
    std::shared_ptr<Queue> queue = find_queue(task);
    if (!queue) return false;
    try {
        std::lock_guard<std::mutex> guard(queue->lock);
        queue->messages.push_back(msg);
        std::thread::id self = std::this_thread::get_id();
        for (const Waker& w : queue->wakers)
            if (w.owner != self) set_wake_event(w.fd);
        queue->arrived.notify_all();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

bool PostAppMessage(uint16_t task, uint16_t message, uint16_t wParam, int32_t lParam) {
    return post(task, Msg{0, message, wParam, lParam});
}

bool PostMessage(uint16_t hwnd, uint16_t message, uint16_t wParam, int32_t lParam) {
    uint16_t task = window_task(hwnd);
    return task != 0 && post(task, Msg{hwnd, message, wParam, lParam});
}

void PostQuitMessage(int16_t exit_code) {
    // The exit code travels in wParam as 16 unsigned bits: -1 arrives as 65535, and the reader
    // must cast it back to get the sign.
    PostAppMessage(GetCurrentTask(), WM_QUIT, static_cast<uint16_t>(exit_code), 0);
}

int GetMessage(Msg* msg) {
    std::shared_ptr<Queue> queue = find_queue(GetCurrentTask());
    if (!queue) return -1;
    std::unique_lock<std::mutex> guard(queue->lock);
    // The wait releases the lock while it sleeps, so posts can get in, and checks the queue again
    // on each wakeup, since a condition variable may wake without cause.
    queue->arrived.wait(guard, [&] { return !queue->messages.empty(); });
    *msg = queue->messages.front();
    queue->messages.pop_front();
    return msg->message == WM_QUIT ? 0 : 1;
}

bool PeekMessage(Msg* msg) {
    std::shared_ptr<Queue> queue = find_queue(GetCurrentTask());
    if (!queue) return false;
    std::lock_guard<std::mutex> guard(queue->lock);
    // Unlike GetMessage, this does not wait, and it hands out WM_QUIT like any other message, with
    // true; the caller has to look for it.
    if (queue->messages.empty()) return false;
    *msg = queue->messages.front();
    queue->messages.pop_front();
    return true;
}

bool PeekTaskMessage(Msg* msg, uint16_t message) {
    std::shared_ptr<Queue> queue = find_queue(GetCurrentTask());
    if (!queue) return false;
    std::lock_guard<std::mutex> guard(queue->lock);
    auto& messages = queue->messages;
    // Takes the oldest match from wherever it stands and leaves the others in order. A window's
    // message with the same number is passed over, because its hwnd is not 0.
    auto found = std::find_if(messages.begin(), messages.end(),
                              [message](const Msg& m) { return m.hwnd == 0 && m.message == message; });
    if (found == messages.end()) return false;
    *msg = *found;
    messages.erase(found);
    return true;
}

bool TranslateMessage(const Msg*) { return false; }

int32_t DispatchMessage(const Msg* msg) {
    if (msg->hwnd == 0) return 0;
    WNDPROC procedure = window_procedure(msg->hwnd);
    if (!procedure) return 0;
    return procedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

namespace {

// Registers a new wake event with the task's queue; NO_HANDLE when it cannot.
SystemHandle register_waker(uint16_t task) {
    SystemHandle fd = make_wake_event();
    if (fd == NO_HANDLE) return NO_HANDLE;
    if (std::shared_ptr<Queue> queue = find_queue(task)) {
        try {
            std::lock_guard<std::mutex> guard(queue->lock);
            queue->wakers.push_back(Waker{fd, std::this_thread::get_id()});
            return fd;
        } catch (...) {
        }
    }
    close_wake_event(fd);
    return NO_HANDLE;
}

void unregister_waker(uint16_t task, SystemHandle fd) {
    if (std::shared_ptr<Queue> queue = find_queue(task)) {
        std::lock_guard<std::mutex> guard(queue->lock);
        auto& w = queue->wakers;
        w.erase(std::remove_if(w.begin(), w.end(), [fd](const Waker& k) { return k.fd == fd; }), w.end());
    }
    close_wake_event(fd);
}

}  // namespace

QueueWaker::QueueWaker(bool kept) : task_(GetCurrentTask()), fd_(NO_HANDLE), kept_(kept) {
    if (!kept_) {
        fd_ = register_waker(task_);
        return;
    }
    if (kept_waker != NO_HANDLE && kept_waker_task != task_) release_kept_waker();
    if (kept_waker == NO_HANDLE) {
        kept_waker = register_waker(task_);
        kept_waker_task = task_;
    }
    fd_ = kept_waker;
}

QueueWaker::~QueueWaker() {
    if (!kept_ && fd_ != NO_HANDLE) unregister_waker(task_, fd_);
}

bool QueueWaker::queue_has_message() const {
    std::shared_ptr<Queue> queue = find_queue(task_);
    if (!queue) return false;
    std::lock_guard<std::mutex> guard(queue->lock);
    return !queue->messages.empty();
}

bool QueueWaker::take_wake() const {
    clear_wake_event(fd_);
    return queue_has_message();
}

void release_kept_waker() {
    if (kept_waker == NO_HANDLE) return;
    unregister_waker(kept_waker_task, kept_waker);
    kept_waker = NO_HANDLE;
    kept_waker_task = 0;
}

void drop_task_queue(uint16_t task) {
    std::lock_guard<std::mutex> guard(queues_lock);
    queues().erase(task);
}

}  // namespace tarvo
