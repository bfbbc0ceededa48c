// Console output of the command: the library's pieces reach standard output
// as they arrive, with the library's CR LF line ends turned into LF, and
// without escape sequences where that is no terminal; tarvo's own messages
// go to standard error.
#pragma once

#include <cstddef>

#include "escape_stripper.h"

namespace tarvo_cli {

// Writes all of data to the file descriptor, waiting where it is
// non-blocking. A write to standard output that fails is kept for
// checked_status; one to standard error is given up quietly, since there
// is nobody left to tell.
void write_all(int fd, const char* data, std::size_t size);

// The status tarvo ends with, after all its output: when a write to
// standard output failed, what was lost is said on standard error and a
// status of 0 becomes 1, so that "tarvo --graph >/dev/full" does not look
// like a success.
int checked_status(int status);

// Hands pieces of CR LF text on to standard output as LF text, each piece in
// one write where it fits 1 KiB. A CR that ends a piece is held until the
// next piece shows whether an LF follows it. When told to, it takes the
// escape sequences out first (escape_stripper.h).
class LineEndFilter {
public:
    explicit LineEndFilter(int fd) : fd_(fd) {}
    void strip_escapes(bool strip) { strip_ = strip; }
    void put(const char* text);
    // Writes a CR still held: the run is over and no LF can follow.
    void finish();

private:
    class PieceWriter;
    void end_lines(PieceWriter& out, const char* text, std::size_t length);

    int fd_;
    bool held_cr_ = false;
    bool strip_ = false;
    EscapeStripper escapes_;
};

// The output_fn of the command: the filter on standard output.
void print_piece(const char* text);
// The same filter on standard error, for runs whose standard output holds
// a product of their own.
void print_piece_to_stderr(const char* text);
// Has standard output and standard error each keep the escape sequences of
// what reaches them, a program's colours, only where it is a terminal or
// CLICOLOR_FORCE asks for them (terminals.h).
void choose_escapes();
// Ends the output of a run.
void finish_output();

// Writes to standard error. Standard output is written as each piece comes,
// never kept in a buffer of tarvo's, so everything printed before is out
// already and a log taken with >log 2>&1 keeps the order.
void write_error(const char* data, std::size_t size);

}  // namespace tarvo_cli
