// An in-run fixture whose Instance delivers output to a string, for unit
// tests of pieces that print.
#pragma once

#include <string>

#include "support/in_run.h"

namespace tarvo_test {

class CapturedRunTest : public InRunTest {
protected:
    void SetUp() override {
        InRunTest::SetUp();
        captured().clear();
        instance->live.output_fn = [](const char* text) { captured() += text; };
        instance->live.poll_mode = 2;
    }
    // Everything delivered so far, CR LF turned into LF.
    static std::string output() {
        std::string text;
        for (char c : captured())
            if (c != '\r') text += c;
        return text;
    }
    static std::string& captured() {
        thread_local std::string text;
        return text;
    }
};

}  // namespace tarvo_test
