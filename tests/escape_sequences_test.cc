// A program's escape sequences reach the host as the program wrote them,
// serial and under jobs: an IDE's build window draws the colours, and only
// the host knows whether its output can show them.
#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"
#include "support/test_host.h"

using namespace tarvo_test;

namespace {

const std::string HELPER = TARVO_TEST_PROGRAM;

// Colour on standard output, the sequence split between two writes, and a
// hyperlink on standard error.
const char* const COLOURED_OUT = "a\033[31mred\033[0m\r\n";
const char* const LINKED_ERR = "\033]8;;u\033\\x\r\n";

std::string makefile() {
    return "all:\n\t@" + HELPER + " out a\\e[ sleep 20 out 31mred\\e[0m\\n err \\e]8;;u\\e\\\\x\\n\n";
}

}  // namespace

TEST(EscapeSequences, ReachOutputFnAndOutputStreamFnByteForByte) {
    TempDir dir;
    write_file("makefile", makefile());
    for (int32_t jobs : {-1, 1, 2}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        TarvoRunOptions options = TARVO_RUN_OPTIONS_INIT;
        options.jobs = jobs;
        TestHost host;
        if (jobs >= 0) host.run_options = &options;  // else through TARVO_ENTRY
        EXPECT_EQ(host.run({}), 0);
        EXPECT_EQ(host.output, std::string(COLOURED_OUT) + LINKED_ERR);

        TestHost streams;
        streams.record_variants().jobs = jobs < 0 ? 0 : jobs;
        EXPECT_EQ(streams.run({}), 0);
        std::string out, err;
        for (const RecordedStreamPiece& piece : streams.stream_pieces)
            (piece.stream == TARVO_STREAM_STDERR ? err : out) += piece.text;
        EXPECT_EQ(out, COLOURED_OUT);
        EXPECT_EQ(err, LINKED_ERR);
    }
}
