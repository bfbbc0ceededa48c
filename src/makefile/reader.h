// The makefile reader: logical lines, their expansion and their kinds.
#pragma once

#include <cstddef>

#include "makefile/database.h"

namespace tarvo {

class InputStream;

// A logical line may not be longer than this; includes not nested deeper.
constexpr std::size_t MAX_LINE_BYTES = std::size_t{64} << 20;
constexpr int MAX_INCLUDE_DEPTH = 64;

// Reads one makefile ("-": standard input) to its end, recording every line,
// and returns the command tail: where the next command line is stored. The
// tail runs on from the caller's and back to it, across include files.
CommandNode** read_makefile(const char* name, CommandNode** tail);

// Fills the reader's line_buffer with the next logical line that holds
// anything (comments dropped, continuations joined) and counts its line
// feeds. False at the end of the file when no text is left; a last line
// without a line feed is still a line.
bool read_logical_line(InputStream& in);

// The position of the logical line just read: the makefile being read and
// the line's own number in it.
SourcePosition line_position();

}  // namespace tarvo
