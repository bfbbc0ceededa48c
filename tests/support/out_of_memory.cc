/*
 * Runs the build once untouched to learn its status, output and number of allocations, then once
 * for each allocation with that one made to fail, and a last time with an index no allocation has.
 * The steps depend on this order, as the first run supplies both the loop's bound and the text for
 * the last comparison.
 */
#include "support/out_of_memory.h"

#include <gtest/gtest.h>

#include "host/instance.h"
#include "support/temp_dir.h"

namespace tarvo_test {

void expect_every_allocation_failure_handled(const std::function<int(TestHost&)>& build,
                                             int expected_status,
                                             const std::function<bool(const std::string&)>& accepted) {
    TestHost first;
    ASSERT_EQ(build(first), expected_status) << first.text();
    const int64_t allocations = tarvo::testing_last_run_allocations();
    ASSERT_GT(allocations, 0);
    // Taken after the first run, so a descriptor that run leaves open counts as normal and is not
    // blamed on a failed allocation.
    const std::vector<std::string> descriptors = open_descriptors();
    for (int64_t i = 0; i < allocations; ++i) {
        SCOPED_TRACE("failing allocation " + std::to_string(i));
        tarvo::testing_fail_allocation(i);
        TestHost host;
        EXPECT_EQ(build(host), 1);
        std::string text = host.text();
        if (accepted) EXPECT_TRUE(accepted(text)) << text;
        else EXPECT_NE(text.find("out of memory\n"), std::string::npos) << text;
        EXPECT_EQ(open_descriptors(), descriptors);
        // Stops at the first index that fails, so one fault is not reported again for the rest.
        if (::testing::Test::HasFailure()) return;
    }
    tarvo::testing_fail_allocation(allocations);  // one past the last: never reached
    TestHost last;
    EXPECT_EQ(build(last), expected_status);
    // Equal output shows that the failed runs left nothing behind that changes a later one.
    EXPECT_EQ(last.text(), first.text());
    tarvo::testing_fail_allocation(-1);
}

}  // namespace tarvo_test
