// A run context without the driver, for unit tests of the inner pieces. The
// fixture's Instance is current during the test; a RunEnded that a piece
// throws can be caught with run_until_end.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "host/end_run.h"
#include "host/instance.h"

namespace tarvo_test {

class InRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        instance = tarvo::create_instance();
        ASSERT_NE(instance, nullptr);
        tarvo::use_instance(instance);
        instance->live.version = HOST_RECORD_VERSION;
    }
    void TearDown() override { tarvo::destroy_instance(instance); }

    // The status the piece ended the run with, or -1 when it returned.
    static int run_until_end(const std::function<void()>& piece) {
        try {
            piece();
        } catch (const tarvo::RunEnded& ended) {
            return ended.status;
        }
        return -1;
    }

    tarvo::Instance* instance = nullptr;
};

}  // namespace tarvo_test
