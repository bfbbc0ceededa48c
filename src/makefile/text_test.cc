#include "makefile/text.h"

#include <gtest/gtest.h>

#include <string>

using namespace tarvo;

// The word-at-a-time comparison against the byte-by-byte one: lengths about
// a word's edge, a difference (in case or not) at every position, and bytes
// that look like capitals once their high bit is dropped.
TEST(FoldedText, ComparedByWordsAsByBytes) {
    const std::string changes[] = {"Q", "q", "r", "\xD1", "\xF1", "@", "[", "`", "{"};
    for (std::size_t length : {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 24}) {
        std::string base(length, 'q');
        EXPECT_TRUE(equal_folded(base.c_str(), base.c_str(), length));
        for (std::size_t at = 0; at < length; ++at)
            for (const std::string& change : changes) {
                std::string other = base;
                other[at] = change[0];
                SCOPED_TRACE(other);
                EXPECT_EQ(equal_folded(base.c_str(), other.c_str(), length), equal_folded(base.c_str(), other.c_str()));
                EXPECT_EQ(equal_folded(other.c_str(), base.c_str(), length), equal_folded(other.c_str(), base.c_str()));
            }
    }
    EXPECT_TRUE(equal_folded("Src12.O", "sRC12.o", 7));
    EXPECT_FALSE(equal_folded("src12.o", "src13.o", 7));
}
