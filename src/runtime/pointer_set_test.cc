#include "runtime/pointer_set.h"

#include <vector>

#include "support/in_run.h"

using tarvo_test::InRunTest;
using namespace tarvo;

namespace {

class PointerSetTest : public InRunTest {};

}  // namespace

// Records side by side differ only in a few middle bits of their addresses:
// each must still be found, through every growth, and only once.
TEST_F(PointerSetTest, PointersStayFoundThroughGrowthAndAreAddedOnce) {
    std::vector<int> records(5000);
    PointerSet set;
    for (int& r : records) EXPECT_TRUE(set.insert(&r));
    for (int& r : records) EXPECT_FALSE(set.insert(&r));
    EXPECT_EQ(set.size(), records.size());
    for (int& r : records) EXPECT_TRUE(set.contains(&r));
    int other = 0;
    EXPECT_FALSE(set.contains(&other));
    set.clear();
    EXPECT_FALSE(set.contains(&records[0]));
    EXPECT_EQ(set.size(), 0u);
}

TEST_F(PointerSetTest, AFailedGrowthLeavesTheSetAsItWas) {
    std::vector<int> records(100);
    PointerSet set;
    std::size_t stored = 0;
    int status = run_until_end([&] {
        for (; stored < records.size(); ++stored) {
            // The first block holds 64 slots, half of them used at most.
            if (stored == 32) instance->heap.fail_allocation(instance->heap.allocations());
            set.insert(&records[stored]);
        }
    });
    EXPECT_NE(status, -1);
    EXPECT_EQ(stored, 32u);
    EXPECT_EQ(set.size(), 32u);
    for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(set.contains(&records[i]), i < 32);
    set.clear();
}
