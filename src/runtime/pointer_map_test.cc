#include "runtime/pointer_map.h"

#include <map>
#include <random>
#include <vector>

#include "support/in_run.h"

using tarvo_test::InRunTest;
using namespace tarvo;

namespace {

class PointerMapTest : public InRunTest {};

}  // namespace

// Random settings and removals, many of keys side by side (which differ in
// a few middle bits only), checked against std::map after every step: a
// removal that left a probe cut off from its entry would show.
TEST_F(PointerMapTest, EveryKeyStaysFoundThroughSettingsRemovalsAndGrowth) {
    std::vector<int> keys(3000);
    std::vector<int> values(3000);
    std::map<const void*, void*> expected;
    PointerMap map;
    std::mt19937 random(7);
    for (int step = 0; step < 20000; ++step) {
        // Few keys in play at first, so that removals meet full runs of slots.
        std::size_t in_play = step < 5000 ? 100 : keys.size();
        std::size_t k = random() % in_play;
        const void* key = &keys[k];
        if (random() % 3 == 0) {
            map.erase(key);
            expected.erase(key);
        } else {
            void* value = &values[random() % values.size()];
            map.set(key, value);
            expected[key] = value;
        }
        ASSERT_EQ(map.size(), expected.size()) << step;
        if (step % 997 == 0 || step + 1 == 20000) {
            for (std::size_t i = 0; i < keys.size(); ++i) {
                auto it = expected.find(&keys[i]);
                ASSERT_EQ(map.find(&keys[i]), it == expected.end() ? nullptr : it->second) << step << " " << i;
            }
        }
    }
    int other = 0;
    EXPECT_EQ(map.find(&other), nullptr);
    map.erase(&other);
    EXPECT_EQ(map.size(), expected.size());
    map.clear();
    EXPECT_EQ(map.find(&keys[0]), nullptr);
    EXPECT_EQ(map.size(), 0u);
}
