// The note lines that /showIncludes makes a compiler print, taken out of
// its standard output line by line while the rest goes on to the host: the
// files they name are what the build log records of the line.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "exec/dependency_outputs.h"
#include "exec/include_note.h"

namespace tarvo {

class IncludeNotes {
public:
    IncludeNotes() = default;
    IncludeNotes(const IncludeNotes&) = delete;
    IncludeNotes& operator=(const IncludeNotes&) = delete;

    // A command line is about to run, expanded whole: its output is looked
    // at when it asks for the notes, under the prefix the makefile's
    // SHOWINCLUDES_PREFIX names (the compiler's own when empty).
    void begin_line(const char* line, std::string_view prefix);
    // Whether the line running asks for notes.
    bool active() const { return active_; }

    // Hands the host text of length bytes on through emit(const char* text,
    // std::size_t length), NUL-terminated, less its note lines; a line the
    // piece's end cuts waits for its rest.
    template <class Emit>
    void take(const char* text, std::size_t length, Emit emit) {
        pending_.append(text, length);
        hand_on(false, emit);
    }
    // The program ended: what is left of its last line is handed on.
    template <class Emit>
    void end_program(Emit emit) {
        if (active_) hand_on(true, emit);
    }

    // The files the notes named so far, as the compiler named them.
    const std::vector<RunString, RunAllocator<RunString>>& files() const { return files_; }

private:
    // Takes the whole lines of pending_ (all of it where at_end); gives the
    // rest of the output to hand on.
    RunString take_lines(bool at_end);
    template <class Emit>
    void hand_on(bool at_end, Emit emit) {
        RunString rest = take_lines(at_end);
        if (!rest.empty()) emit(rest.c_str(), rest.size());
    }

    bool active_ = false;
    RunString prefix_;
    RunString pending_;
    std::vector<RunString, RunAllocator<RunString>> files_;
};

}  // namespace tarvo
