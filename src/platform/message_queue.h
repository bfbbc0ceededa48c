// Message queues: one per thread task. Posting never blocks; GetMessage
// sleeps until a message arrives.
#pragma once

#include <cstdint>

#include "platform/system_handle.h"

namespace tarvo {

constexpr uint16_t WM_QUIT = 0x0012;
constexpr uint16_t WM_USER = 0x0400;  // the first private message number

struct Msg {
    uint16_t hwnd;  // 0 for a message posted to the task itself
    uint16_t message;
    uint16_t wParam;
    int32_t lParam;
};

// Appends a message to the queue of a live thread task; false when there is
// no such task or no memory.
bool PostAppMessage(uint16_t task, uint16_t message, uint16_t wParam, int32_t lParam);
// Appends a message for a window to the queue of the window's task.
bool PostMessage(uint16_t hwnd, uint16_t message, uint16_t wParam, int32_t lParam);
// Posts WM_QUIT with the exit code to the calling task.
void PostQuitMessage(int16_t exit_code);

// Takes the calling task's next message, sleeping until there is one.
// Returns 0 for WM_QUIT, -1 when the task has no queue (no memory), else 1.
int GetMessage(Msg* msg);
// Takes the next message if there is one; never sleeps.
bool PeekMessage(Msg* msg);
// Takes the first message numbered `message` that was posted to the calling
// task itself (not to a window), if there is one; never sleeps.
bool PeekTaskMessage(Msg* msg, uint16_t message);
// There is no keyboard here: nothing to translate. Always false.
bool TranslateMessage(const Msg* msg);
// Calls the procedure of the message's window; 0 when it has none.
int32_t DispatchMessage(const Msg* msg);

// Inside the layer: while a QueueWaker lives, its descriptor becomes
// readable when another thread posts to the calling task's queue, so a wait
// can sleep on the queue and on other descriptors at once. A message the
// thread posts to itself wakes nothing: it is not asleep, and a wait looks at
// the queue before it sleeps. A kept waker's descriptor stays with the thread
// for its later waits until release_kept_waker; another is made and closed
// for this one sleep.
class QueueWaker {
public:
    explicit QueueWaker(bool kept);
    ~QueueWaker();
    QueueWaker(const QueueWaker&) = delete;
    QueueWaker& operator=(const QueueWaker&) = delete;

    // NO_HANDLE when the waker could not be made.
    SystemHandle handle() const { return fd_; }
    // Whether the queue holds a message now.
    bool queue_has_message() const;
    // After a sleep ended with handle() readable: clears it, and tells whether
    // the queue holds a message (a wake may outlast the message it was for).
    bool take_wake() const;

private:
    uint16_t task_;
    SystemHandle fd_;
    bool kept_;
};

// Inside the layer: closes the calling thread's kept waker, if it has one.
void release_kept_waker();

// Inside the layer: a thread task's queue goes when its thread ends.
void drop_task_queue(uint16_t task);

}  // namespace tarvo
