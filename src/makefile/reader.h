// The makefile reader: logical lines, their expansion and their kinds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "makefile/database.h"

namespace tarvo {

class InputStream;

// A logical line may not be longer than this.
constexpr std::size_t MAX_LINE_BYTES = std::size_t{64} << 20;
// The reader polls the host after this many logical lines, and after this
// many bytes of expanded text, so that a host can stop a long read.
constexpr uint32_t LINES_BETWEEN_POLLS = 4096;
constexpr std::size_t EXPANSION_BETWEEN_POLLS = std::size_t{64} << 20;

// Reads one makefile ("-": standard input) to its end, recording every line,
// and returns the command tail: where the next command line is stored. The
// tail runs on from the caller's and back to it, across include files. A
// file that is already being read (an include of itself, however named, or
// of a file that includes it) is the fatal error "'%s' includes itself".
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
