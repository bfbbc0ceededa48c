// The descriptor set-up of a started program: its output pipe on standard
// output and standard error, every other descriptor closed. Making it asks
// the system for the descriptor limit at every step, so a run keeps the one
// it made last and makes another only when the pipe's descriptor differs.
#pragma once

#include <spawn.h>

namespace tarvo {

class SpawnActions {
public:
    SpawnActions() = default;
    ~SpawnActions() { clear(); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    // The set-up for a program whose output goes to the descriptor output,
    // and with null_input whose standard input is /dev/null; nullptr when
    // there is no memory for it.
    const posix_spawn_file_actions_t* for_output(int output, bool null_input = false);

private:
    void clear();

    posix_spawn_file_actions_t actions_;
    int output_ = -1;  // -1: actions_ holds nothing
    bool null_input_ = false;
};

}  // namespace tarvo
