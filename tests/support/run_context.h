// A run made current on this thread without TARVO_ENTRY, for unit tests of
// code that needs one: the instance gets the host's record and the process
// environment, and the host is the thread's active one.
#pragma once

#include <functional>

#include "host/end_run.h"
#include "host/instance.h"
#include "host/output.h"
#include "platform/program.h"
#include "support/test_host.h"

namespace tarvo_test {

class RunContext {
public:
    explicit RunContext(TestHost& host) : activation_(host), outer_(tarvo::current_instance()) {
        instance_ = tarvo::create_instance();
        instance_->live = host.callbacks;
        tarvo::use_instance(instance_);
    }
    ~RunContext() {
        tarvo::destroy_instance(instance_);
        tarvo::use_instance(outer_);
        // As at the end of an outermost TARVO_ENTRY: what a program's wait
        // kept for the thread is closed, not left to the next test's run.
        if (!outer_) tarvo::end_program_waits();
    }
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    tarvo::Instance& instance() { return *instance_; }

    // Runs fn inside the run: NOT_ENDED when it returns, else the status the
    // run ended with. Output still buffered is delivered either way.
    static constexpr int NOT_ENDED = -1000;
    int call(const std::function<void()>& fn) {
        int status = NOT_ENDED;
        try {
            if (!environment_loaded_) {
                environment_loaded_ = true;
                instance_->env.load_process_environment();
            }
            fn();
        } catch (const tarvo::RunEnded& ended) {
            status = ended.status;
        }
        tarvo::flush_output();
        return status;
    }

private:
    TestHost::Activation activation_;
    tarvo::Instance* outer_;
    tarvo::Instance* instance_;
    bool environment_loaded_ = false;
};

}  // namespace tarvo_test
