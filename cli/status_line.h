// The status line of tarvo -j on a terminal: one line, rewritten in place,
// with how many targets are done of those started so far, how many run and
// the one running longest, "[24/36] 8 running, ldblib.o 6 s".
// It is taken off the screen before every piece of the build's output and
// drawn again after it, and erased when the run ends, so it never stays in
// the output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvo_cli {

struct StatusCounts {
    long done = 0;
    long total = 0;  // the targets known to be made so far: grows as the walk goes on
    std::size_t running = 0;
    std::string longest;  // the target running longest; "" when none runs
    long seconds = 0;     // its whole seconds so far
};

// The line's text, cut to fewer than width columns so that it never wraps.
std::string status_text(const StatusCounts& counts, std::size_t width);

// Whether the line is wanted: jobs run at once, standard output is a
// terminal, no --json, and no make switch that makes the run serial.
bool status_line_wanted(int jobs, bool json, int argc, char** argv);

// For the host record: target_fn counts the targets (with several jobs a
// target is named when its commands start and again when its output
// comes); output_fn clears the line, prints the piece and draws it again.
void status_target(const char* name);
void status_output(const char* text);
// The output_stream_fn while the line is shown: the line is cleared before
// a piece on either stream, since both reach the terminal.
void status_output_stream(void* context, int32_t stream, const char* text);
// The progress_fn while the line is shown: draws it again when its text
// has changed, so that the longest running target's seconds go on once a
// second while nothing ends; never cancels.
int16_t status_poll(int32_t value);
// Erases the line.
void finish_status_line();

}  // namespace tarvo_cli
