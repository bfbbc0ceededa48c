#include "platform/log_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/files.h"
#include "support/temp_dir.h"

using namespace tarvo;

// A lock that belonged to the process (a classic fcntl lock) would let the
// second thread in at once.
TEST(LogLock, TwoOpensInOneProcessExcludeEachOther) {
    tarvo_test::TempDir dir;
    LogLock first;
    ASSERT_EQ(first.open(WORKING_DIRECTORY, "log.lock"), 0);
    ASSERT_EQ(first.lock(), 0);
    std::atomic<bool> entered{false};
    std::thread other([&] {
        LogLock second;
        if (second.open(WORKING_DIRECTORY, "log.lock") == 0 && second.lock() == 0) {
            entered = true;
            second.unlock();
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(entered);
    first.unlock();
    other.join();
    EXPECT_TRUE(entered);
}
