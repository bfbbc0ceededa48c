// What a target's commands are, told by their expanded lines: the build log
// keeps it, and a target whose lines expand otherwise than last time is
// remade. $? stands for $** while the lines are expanded, so that a line
// which names only the newer dependencies ("ar rcs $@ $?") signs alike on
// every run; the rule flags ("@", "-", "+") are left out, so that silencing
// a line or ignoring its status remakes nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/build_log_format.h"
#include "makefile/database.h"
#include "runtime/memory.h"

namespace tarvo {

struct CommandSignature {
    CommandSignature() = default;
    ~CommandSignature();
    CommandSignature(const CommandSignature&) = delete;
    CommandSignature& operator=(const CommandSignature&) = delete;

    uint64_t value = 0;
    // Each line of the block, expanded, with its hash; the views point into
    // lines.
    std::vector<LogCommand, RunAllocator<LogCommand>> commands;
    std::vector<char*, RunAllocator<char*>> lines;
};

// Expands every line of target's block with the macros as they stand ($@,
// $<, $*, $$ and $** the target's), $? standing for $**, and signs them.
void sign_commands(const Target* target, CommandSignature& signature);

// Defines what sign_commands reads for a target the walk decides and does
// not make: $$, $** (all, the names of its dependencies) and the target's
// own $*, $< and $@.
void define_signing_macros(const Target* target, const char* all);

// The value sign_commands gives for a target the walk decides and does not
// make, all being its $**, found without expanding where it can: most
// targets of a build are up to date, and expanding their lines would cost
// more than the rest of their visits. A line whose references are all plain
// ones ($(NAME), $@, $<, $*, $**, $?) of values without a "$" is hashed from
// its text and those values, byte for byte what its expansion would be;
// any other line has the target's lines expanded.
uint64_t sign_unmade_commands(const Target* target, const char* all);

}  // namespace tarvo
