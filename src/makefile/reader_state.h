// The makefile reader's state within a run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "makefile/database.h"
#include "runtime/input_stream.h"
#include "runtime/memory.h"

namespace tarvo {

class ReadRecorder;

// Includes are not nested deeper than this.
constexpr int MAX_INCLUDE_DEPTH = 64;

struct RuleTarget {
    Target* target;
    SourcePosition where;
};

struct ReaderState {
    int32_t line_number = 0;  // line feeds read so far, running through includes
    int32_t read_depth = 0;   // makefiles being read; 0 outside reading
    // The makefile being read, its name as written (for an include, as the
    // include line gives it), and line_number when it began: a line's own
    // number in it is line_number less file_base.
    const char* file = nullptr;
    int32_t file_base = 0;
    // line_number of the current logical line's first physical line.
    int32_t first_line = 0;
    // The logical line being read: reused for every line of every makefile,
    // grown geometrically, freed when reading ends.
    char* line_buffer = nullptr;
    std::size_t capacity = 0;
    std::size_t length = 0;  // bytes of the current line, NUL not counted
    // The files being read, the main makefile first.
    std::array<FileIdentity, MAX_INCLUDE_DEPTH + 1> open_files{};
    // Since the host was last polled from the reader.
    uint32_t lines_since_poll = 0;
    std::size_t expanded_since_poll = 0;
    // Testing and fuzzing: when set, every makefile ("-" too) is looked up
    // here instead of in the file system; false: it cannot be read.
    // Only in a run that lists the rules: every target of every rule line,
    // with that line, in the order of the lines.
    bool keep_rule_targets = false;
    std::vector<RuleTarget, RunAllocator<RuleTarget>> rule_targets{};
    // The latest rule line's block, while commands may still join it, and
    // the targets it was given to.
    CommandBlock* open_block = nullptr;
    // The target a rule line named last: the target made after it is the
    // first guess for the next name before a ":".
    Target* last_rule_target = nullptr;
    // Whether that target was the guess: while guesses come true, the look
    // ahead asks for the guess alone, not for the first name's slot too.
    bool last_guess_held = false;
    std::vector<Target*, RunAllocator<Target*>> open_block_targets{};
    // A read for an editor (see read_recorder.h); nullptr in every build.
    ReadRecorder* recorder = nullptr;
    // Where an editor's unsaved texts come from, for its reads and for its
    // builds that only ask (-q); nullptr in every other run.
    const ReadRecorder* text_source = nullptr;
    bool (*find_memory_makefile)(const char* name, const char** bytes, std::size_t* size) = nullptr;
};

}  // namespace tarvo
