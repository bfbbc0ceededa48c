// Output redirection of an in-process tool: the record the tool gets has
// redirect_output in place of output_fn, and the text goes to a file.
#pragma once

namespace tarvo {

// Opens the run's redirection file, emptied (or appended to when append is
// set). False when it does not open; an empty name never does.
bool open_redirection(const char* name, bool append);
void close_redirection();

// An output_fn: writes the text unchanged to the calling thread's current
// run's redirection file. Write errors are ignored.
void redirect_output(const char* text);

}  // namespace tarvo
