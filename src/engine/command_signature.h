// What a target's commands are, told by their expanded lines: the build log
// keeps it, and a target whose lines expand otherwise than last time is
// remade. $? stands for $** while the lines are expanded, so that a line
// which names only the newer dependencies ("ar rcs $@ $?") signs alike on
// every run; the rule flags ("@", "-", "+") are left out, so that silencing
// a line or ignoring its status remakes nothing.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/build_log_format.h"
#include "engine/line_hash.h"
#include "engine/name_text.h"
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

// A piece of a command line as signing reads it: text as written, a
// macro's value, or one of the target's own values.
struct SignedPiece {
    enum class Kind : uint8_t { text, macro, named, target, source, base, all };
    Kind kind;
    std::string_view text;         // text: the bytes; named: the macro's name;
                                   // macro: its value when the line was cut
    const Macro* macro = nullptr;  // macro: the makefile's own
};

// A block's lines cut into pieces once a run, for the targets that share
// it: an inference rule's block serves thousands. Plain only when every
// reference in every line is a plain one.
struct SignedLine {
    std::vector<SignedPiece, RunAllocator<SignedPiece>> pieces;
    // The hash of the pieces before the first of the target's own values,
    // the same for every target: the macros among them with the values
    // they had when the line was cut (kept in their pieces' text).
    LineHash prefix_hash;
    std::size_t prefix_count = 0;
    // Text alone: the prefix is the whole line, and its pieces are let go,
    // as a block of thousands of long lines would hold them all for the run.
    bool all_text = false;
};
struct SignedBlock {
    bool plain = true;
    std::vector<SignedLine, RunAllocator<SignedLine>> lines;
};

// The blocks cut so far in a run. The makefile's own macros keep their
// values while targets are visited, so a block is cut once; a name that is
// no macro of the makefile is looked up at each use, for the environment
// it falls back to may change in between.
using SignedBlocks = std::unordered_map<const CommandBlock*, SignedBlock, std::hash<const CommandBlock*>,
                                        std::equal_to<const CommandBlock*>,
                                        RunAllocator<std::pair<const CommandBlock* const, SignedBlock>>>;

// Expands every line of target's block with the macros as they stand ($@,
// $<, $*, $$ and $** the target's), $? standing for $**, and signs them.
void sign_commands(const Target* target, CommandSignature& signature);

// Defines what sign_commands reads for a target the walk decides and does
// not make: $$, $** (all, the names of its dependencies) and the target's
// own $*, $< and $@.
void define_signing_macros(const Target* target, const char* all);

// The value sign_commands gives for a target the walk decides and does not
// make, all being its $** (put together only if a line asks for it), found without expanding where it can: most
// targets of a build are up to date, and expanding their lines would cost
// more than the rest of their visits. A line whose references are all plain
// ones ($(NAME), $@, $<, $*, $**, $?) of values without a "$" is hashed from
// its text and those values, byte for byte what its expansion would be;
// any other line has the target's lines expanded.
// blocks keeps the cut blocks for the run.
uint64_t sign_unmade_commands(const Target* target, LazyNameText& all, SignedBlocks& blocks);

}  // namespace tarvo
