// What the private stack costs: a whole short run with stack_mode 1 against
// 0 (mapping and unmapping the stack included), and one host call through a
// trampoline from the private stack (two stack switches) against a direct one.
#include <chrono>
#include <cstdio>

#include "host/end_run.h"
#include "host/instance.h"
#include "host/stack_switch.h"
#include "host/trampolines.h"
#include "tarvo/tarvo.h"

namespace {

long output_calls = 0;
void count_output(const char*) { ++output_calls; }

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double seconds_for_runs(uint16_t stack_mode, int runs) {
    HostCallbacks cb{};
    cb.version = HOST_RECORD_VERSION;
    cb.output_fn = count_output;
    cb.stack_mode = stack_mode;
    char name[] = "tarvo";
    char flag[] = "-x";  // ends at once, after the usage text
    char* argv[] = {name, flag, nullptr};
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) TARVO_ENTRY(2, argv, &cb);
    return seconds_since(start);
}

constexpr int CALLS = 200000;

void call_output(void*) {
    const HostCallbacks& cb = tarvo::run().live;
    for (int i = 0; i < CALLS; ++i) cb.output_fn("x");
}

// CALLS host calls through the live record, from the private stack or not.
double seconds_for_calls(bool on_private_stack) {
    tarvo::Instance* r = tarvo::create_instance();
    tarvo::use_instance(r);
    r->live.version = HOST_RECORD_VERSION;
    r->live.output_fn = count_output;
    double seconds = 0;
    if (on_private_stack && tarvo::create_private_stack()) {
        r->switched = true;
        r->saved = r->live;
        tarvo::install_trampolines(r->live);
        auto start = std::chrono::steady_clock::now();
        tarvo::run_on_private_stack(call_output, nullptr);
        seconds = seconds_since(start);
    } else {
        auto start = std::chrono::steady_clock::now();
        call_output(nullptr);
        seconds = seconds_since(start);
    }
    tarvo::use_instance(nullptr);
    tarvo::destroy_instance(r);
    return seconds;
}

}  // namespace

int main() {
    constexpr int RUNS = 2000;
    seconds_for_runs(1, 50);
    double caller = seconds_for_runs(0, RUNS);
    double own = seconds_for_runs(1, RUNS);
    std::printf("short run, stack_mode 0:              %8.2f us\n", caller / RUNS * 1e6);
    std::printf("short run, stack_mode 1:              %8.2f us\n", own / RUNS * 1e6);
    double direct = seconds_for_calls(false);
    double switched = seconds_for_calls(true);
    std::printf("host call, direct:                    %8.3f us\n", direct / CALLS * 1e6);
    std::printf("host call, trampoline from own stack: %8.3f us\n", switched / CALLS * 1e6);
    return output_calls > 0 ? 0 : 1;
}
