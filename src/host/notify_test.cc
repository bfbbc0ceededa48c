/*
 * Checks how polls are thinned out and how output is cut into pieces, using a bare run whose host
 * functions only record what they receive. The code under test finds its callbacks through the
 * current run, so the fixture makes its instance current first. Each call of the output function
 * adds one entry to the list, which lets the tests compare piece boundaries as well as the text.
 */
#include "host/notify.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/instance.h"
#include "host/output.h"

namespace {

std::vector<int> calls;
int poll_number = 0;
int16_t record_poll(int32_t value) {
    calls.push_back(poll_number);
    // An answer of 7 shows both that the host was reached and that it was given -1.
    return value == -1 ? 7 : 0;
}
std::vector<std::string> pieces;
void record_output(const char* text) { pieces.emplace_back(text); }

// A run context of its own, without the driver, for the notifications.
class Notify : public ::testing::Test {
protected:
    void SetUp() override {
        instance = tarvo::create_instance();
        tarvo::use_instance(instance);
        instance->live.version = HOST_RECORD_VERSION;
        instance->live.progress_fn = record_poll;
        instance->live.output_fn = record_output;
        calls.clear();
        pieces.clear();
    }
    void TearDown() override { tarvo::destroy_instance(instance); }
    tarvo::Instance* instance = nullptr;
};

}  // namespace

TEST_F(Notify, PollModesDecideWhichPollsReachTheHost) {
    struct Case {
        uint16_t mode;
        std::vector<int> reaching;
    };
    for (const Case& c : {Case{0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}, Case{1, {4, 8}}, Case{7, {4, 8}},
                          Case{2, {}}}) {
        SCOPED_TRACE(c.mode);
        instance->live.poll_mode = c.mode;
        instance->poll_counter = 0;
        calls.clear();
        // The loop variable is the global one, so that record_poll can log which poll it is
        // serving.
        for (poll_number = 1; poll_number <= 10; ++poll_number) {
            int16_t answer = tarvo::poll_host();
            bool reached = !calls.empty() && calls.back() == poll_number;
            EXPECT_EQ(answer, reached ? 7 : 0);
        }
        EXPECT_EQ(calls, c.reaching);
        if (c.mode == 2) {
            EXPECT_EQ(instance->poll_counter, 0);
        }
    }
}

TEST_F(Notify, CounterAdvancesWithoutAProgressFunction) {
    instance->live.poll_mode = 1;
    instance->live.progress_fn = nullptr;
    // These three polls raise the counter from 0 to 3, so the next one is the fourth and gets
    // through. If a null function stopped the counting, that poll would be the first and return 0.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tarvo::poll_host(), 0);
    instance->live.progress_fn = record_poll;
    poll_number = 4;
    EXPECT_EQ(tarvo::poll_host(), 7);
}

TEST_F(Notify, OutputIsCrLfAndLineBuffered) {
    tarvo::print_text("one\ntwo");
    // The line feed flushed the first line; "two" stays in the buffer and goes out joined to the
    // next print.
    EXPECT_EQ(pieces, (std::vector<std::string>{"one\r\n"}));
    tarvo::print_out("%s-%d\n", "three", 3);
    EXPECT_EQ(pieces, (std::vector<std::string>{"one\r\n", "twothree-3\r\n"}));
    char empty[1] = {'x'};
    // A zero count returns before the terminator is stored, and the host is not called.
    EXPECT_EQ(tarvo::write_to_host(1, empty, 0), 0u);
    EXPECT_EQ(pieces.size(), 2u);
}

TEST_F(Notify, LongTextArrivesInPiecesOfAtMostTheBuffer) {
    std::string line(2500, 'a');
    tarvo::print_out("%s\n", line.c_str());
    std::string joined;
    for (const auto& p : pieces) {
        EXPECT_LE(p.size(), 1024u);
        joined += p;
    }
    EXPECT_EQ(joined, line + "\r\n");
}

// The buffer goes out when it is full and one more character is to come,
// the CR of a line end included.
TEST_F(Notify, PiecesBreakExactlyAtTheBufferEdge) {
    const std::string a1023(1023, 'a'), a1024(1024, 'a');
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    };
    // The first text splits as 1024 + 1024 + 452 characters plus the line end. In the second, the
    // CR is the 1,024th character, so the LF goes out alone. In the third, the full buffer waits
    // until the CR arrives.
    for (const Case& c : {Case{std::string(2500, 'a') + "\n", {a1024, a1024, std::string(452, 'a') + "\r\n"}},
                          Case{a1023 + "\n", {a1023 + "\r", "\n"}},
                          Case{a1024 + "\nb\n\n", {a1024, "\r\n", "b\r\n", "\r\n"}},
                          Case{"x" + a1024 + "y", {"x" + a1023, "ay"}}}) {
        SCOPED_TRACE(c.text.size());
        pieces.clear();
        tarvo::print_text(c.text.c_str());
        // Text without a final line feed, such as the closing "ay", is still buffered here.
        tarvo::flush_output();
        EXPECT_EQ(pieces, c.pieces);
    }
}

TEST_F(Notify, NullOutputFunctionDropsText) {
    instance->live.output_fn = nullptr;
    // The buffer is emptied even though nobody receives the text.
    tarvo::print_out("dropped\n");
    EXPECT_TRUE(pieces.empty());
}
