// What the benchmark programs share: a whole run through the entry point
// whose output goes nowhere, and files written as they stand.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "tarvo/tarvo.h"

namespace tarvo_bench {

inline void discard_output(const char*) {}

// TARVO_ENTRY on args (args[0] the program name) with output discarded.
inline int run_quietly(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    HostCallbacks callbacks{};
    callbacks.version = HOST_RECORD_VERSION;
    callbacks.output_fn = discard_output;
    return TARVO_ENTRY(static_cast<int>(args.size()), argv.data(), &callbacks);
}

inline void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace tarvo_bench
