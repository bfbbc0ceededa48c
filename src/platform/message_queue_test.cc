/*
 * Exercises the message queues and windows from the thread that runs the tests, with helper
 * threads only to post late or to supply a task that has ended. Tests that post to this thread
 * share one task queue, so they take out everything they put in, the quit message included; a
 * leftover would be read by a later test. They also destroy the windows they create.
 */
#include "platform/message_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/task.h"
#include "platform/window.h"

using namespace tarvo;

namespace {

std::atomic<int> procedure_calls{0};
// The sum shows that all three values arrived: WM_USER with 1 and 2 gives WM_USER + 3, or 1027.
int32_t count_calls(uint16_t, uint16_t message, uint16_t wParam, int32_t lParam) {
    ++procedure_calls;
    return message + wParam + lParam;
}

}  // namespace

TEST(MessageQueue, GetMessageSleepsUntilAPostAndGivesZeroForQuit) {
    // Taken here because GetCurrentTask inside the lambda would name the poster's own task.
    uint16_t task = GetCurrentTask();
    std::thread poster([task] {
        // Gives GetMessage time to fall asleep first. If the post wins the race the test still
        // passes, but without covering the wake.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(PostAppMessage(task, WM_USER + 5, 7, -3));
        EXPECT_TRUE(PostAppMessage(task, WM_QUIT, 0, 0));
    });
    Msg msg;
    EXPECT_EQ(GetMessage(&msg), 1);
    EXPECT_EQ(msg.message, WM_USER + 5);
    EXPECT_EQ(msg.wParam, 7);
    EXPECT_EQ(msg.lParam, -3);
    EXPECT_EQ(msg.hwnd, 0);
    EXPECT_EQ(GetMessage(&msg), 0);
    poster.join();
    EXPECT_FALSE(PeekMessage(&msg));
}

TEST(MessageQueue, QueuesBelongToLiveThreadTasksOnly) {
    uint16_t ended_task = 0;
    // The join matters: the task must have ended before its handle is tried below.
    std::thread([&] { ended_task = GetCurrentTask(); }).join();
    EXPECT_NE(ended_task, GetCurrentTask());
    EXPECT_FALSE(PostAppMessage(ended_task, WM_USER, 0, 0));
    TaskEntry entry;
    EXPECT_FALSE(TaskFindHandle(&entry, ended_task));
    ASSERT_TRUE(TaskFindHandle(&entry, GetCurrentTask()));
    EXPECT_EQ(entry.parent, 0);
    EXPECT_EQ(entry.instance, 0);
}

TEST(MessageQueue, DispatchReachesTheWindowsProcedure) {
    uint16_t window = CreateWindow(count_calls, 0);
    ASSERT_NE(window, 0);
    procedure_calls = 0;
    ASSERT_TRUE(PostMessage(window, WM_USER, 1, 2));
    // Queued behind the window's message, so the first GetMessage returns 1 and the second 0, with
    // the exit code in wParam.
    PostQuitMessage(3);
    Msg msg;
    ASSERT_EQ(GetMessage(&msg), 1);
    EXPECT_FALSE(TranslateMessage(&msg));
    EXPECT_EQ(DispatchMessage(&msg), WM_USER + 3);
    EXPECT_EQ(procedure_calls, 1);
    ASSERT_EQ(GetMessage(&msg), 0);
    EXPECT_EQ(msg.wParam, 3);
    EXPECT_EQ(DispatchMessage(&msg), 0);  // no window
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_FALSE(PostMessage(window, WM_USER, 0, 0));
    EXPECT_EQ(CreateWindow(count_calls, window), 0);  // no such parent
}

TEST(Windows, HandlesAreNotReusedWhileAlive) {
    uint16_t first = CreateWindow(count_calls, 0);
    uint16_t second = CreateWindow(count_calls, first);
    DestroyWindow(first);
    uint16_t third = CreateWindow(count_calls, 0);
    EXPECT_NE(third, second);
    EXPECT_NE(third, first);  // the next search goes on past a handle just freed
    for (uint16_t w : {second, third}) DestroyWindow(w);
}

TEST(MessageQueue, PeekTaskMessageTakesOnlyTheTasksOwnOfThatNumber) {
    uint16_t window = CreateWindow(count_calls, 0);
    ASSERT_TRUE(PostMessage(window, WM_USER + 9, 1, 0));
    ASSERT_TRUE(PostAppMessage(GetCurrentTask(), WM_USER + 8, 2, 0));
    ASSERT_TRUE(PostAppMessage(GetCurrentTask(), WM_USER + 9, 3, 0));
    Msg msg;
    // Passes over two earlier messages: the first has the number but belongs to a window, the
    // second is the task's but is numbered WM_USER + 8. Both stay queued in their order.
    ASSERT_TRUE(PeekTaskMessage(&msg, WM_USER + 9));
    EXPECT_EQ(msg.wParam, 3);
    EXPECT_FALSE(PeekTaskMessage(&msg, WM_USER + 9));
    ASSERT_TRUE(PeekMessage(&msg));
    EXPECT_EQ(msg.hwnd, window);
    ASSERT_TRUE(PeekMessage(&msg));
    EXPECT_EQ(msg.wParam, 2);
    EXPECT_FALSE(PeekMessage(&msg));
    DestroyWindow(window);
}
