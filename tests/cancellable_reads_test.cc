// Reads that could take long stay in the host's hands: a FIFO that has no
// writer yet is waited for with the host polled, and a long makefile polls
// the host as it is read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/temp_dir.h"
#include "support/test_host.h"

using namespace tarvo_test;

namespace {

// Writes text into the FIFO from another thread once the host has been
// polled write_at times (0: never), and cancels at the poll cancel_at.
struct LateWriter {
    std::string fifo;
    std::string text;
    int write_at = 0;
    int cancel_at = 0;
    std::thread writer;

    void attach(TestHost& host) {
        host.progress_answer = [this](int poll) -> int16_t {
            if (poll == write_at) {
                writer = std::thread([this] {
                    int fd = ::open(fifo.c_str(), O_WRONLY);
                    if (fd < 0) return;
                    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ADD_FAILURE();
                    ::close(fd);
                });
            }
            return poll == cancel_at ? 1 : 0;
        };
    }
    ~LateWriter() {
        if (writer.joinable()) writer.join();
    }
};

}  // namespace

TEST(CancellableReads, FifoWithoutAWriterIsCancelledAndWithOneIsRead) {
    TempDir dir;
    ASSERT_EQ(::mkfifo("pipe.mak", 0600), 0);
    ASSERT_EQ(::mkfifo("pipe.rsp", 0600), 0);
    write_file("includes.mak", "first:\n\techo first\ninclude pipe.mak\n");
    write_file("makefile", "all:\n\techo all\n");
    struct Case {
        std::vector<std::string> args;
        std::string text;   // what the writer writes, at the third poll
        int cancel_at;      // 0: never
        int status;
        std::string output;
    };
    for (const Case& c : {
             Case{{"-n", "-f", "pipe.mak"}, "", 4, 1, ""},
             {{"-n", "-f", "pipe.mak"}, "made:\n\techo made\n", 0, 0, "echo made\n"},
             {{"-n", "-f", "includes.mak"}, "", 4, 1, ""},
             {{"-n", "-f", "includes.mak", "later"}, "later:\n\techo later\n", 0, 0, "echo later\n"},
             {{"@pipe.rsp"}, "", 4, 1, ""},
             {{"@pipe.rsp"}, "-n all", 0, 0, "echo all\n"},
         }) {
        for (uint16_t stack_mode : {0, STACK_MODE_PRIVATE}) {
            SCOPED_TRACE(c.args[0] + " " + c.args.back() + " " + c.text + " stack mode " +
                         std::to_string(stack_mode));
            std::vector<std::string> before = open_descriptors();
            TestHost host;
            host.callbacks.stack_mode = stack_mode;
            LateWriter late;
            late.fifo = c.args[0] == "@pipe.rsp" ? "pipe.rsp" : "pipe.mak";
            late.text = c.text;
            late.write_at = c.cancel_at ? 0 : 3;
            late.cancel_at = c.cancel_at;
            late.attach(host);
            EXPECT_EQ(host.run(c.args), c.status);
            EXPECT_EQ(host.text(), c.output);
            if (c.cancel_at) {
                EXPECT_EQ(host.polls, c.cancel_at);
            }
            if (late.writer.joinable()) late.writer.join();
            EXPECT_EQ(open_descriptors(), before);
        }
    }
}

// Every 4,096 logical lines and every 64 MiB of expanded text; a shorter
// makefile is read without a poll.
TEST(CancellableReads, LongMakefilesPollTheHost) {
    TempDir dir;
    auto lines = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += "M" + std::to_string(i) + " = v\n";
        return text + "all:\n";
    };
    write_file("all", "");
    struct Case {
        std::string makefile;
        std::vector<std::string> args;
        int polls;
    };
    std::string big = "B=" + std::string(1 << 20, 'b');
    std::string expansions;
    for (int i = 0; i < 63; ++i) expansions += "X = $(B)\n";
    for (const Case& c : {
             Case{lines(4094), {}, 0},
             {lines(4095), {}, 1},
             {lines(3 * 4096), {}, 3},
             {expansions + "all:\n", {big}, 0},
             {expansions + "X = $(B)\nall:\n", {big}, 1},
         }) {
        SCOPED_TRACE(c.polls);
        write_file("makefile", c.makefile);
        TestHost host;
        EXPECT_EQ(host.run(c.args), 0);
        EXPECT_EQ(host.polls, c.polls);
        EXPECT_EQ(host.text(), "Target 'all' is up to date\n");
    }
    write_file("makefile", lines(3 * 4096));
    TestHost host;
    host.progress_answer = [](int poll) -> int16_t { return poll == 2; };
    EXPECT_EQ(host.run({}), 1);
    EXPECT_EQ(host.polls, 2);
    EXPECT_EQ(host.text(), "");
}
