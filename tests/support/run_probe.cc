/*
 * Registers a test's function as the end hook for as long as the probe lives; at_end gets it back
 * from the context pointer and calls it only if an Instance is current.
 */
#include "support/run_probe.h"

#include "tarvo/quernex.h"

namespace tarvo_test {

namespace {
void at_end(void* context) {
    auto* inspect = static_cast<std::function<void(tarvo::Instance&)>*>(context);
    if (tarvo::Instance* r = tarvo::current_instance()) (*inspect)(*r);
}
}  // namespace

RunProbe::RunProbe(std::function<void(tarvo::Instance&)> inspect) : inspect_(std::move(inspect)) {
    // The hook keeps the address of inspect_, so the probe must stay where it was built.
    quernex_set_end_hook(at_end, &inspect_);
}

RunProbe::~RunProbe() { quernex_set_end_hook(nullptr, nullptr); }

}  // namespace tarvo_test
