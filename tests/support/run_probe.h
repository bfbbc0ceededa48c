// Looks inside a run at its end: the tool library's end hook runs while the
// run's Instance is still current, so a test can read the options and
// macros a run ended with.
#pragma once

#include <functional>

#include "host/instance.h"

namespace tarvo_test {

class RunProbe {
public:
    explicit RunProbe(std::function<void(tarvo::Instance&)> inspect);
    ~RunProbe();

private:
    std::function<void(tarvo::Instance&)> inspect_;
};

}  // namespace tarvo_test
