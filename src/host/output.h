// The run's standard output: a text stream (every LF goes out as CR LF) with
// a 1,024-byte buffer, written to the host's output_fn at every line feed,
// at the end of every formatted print and whenever the buffer is full.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/printf_format.h"
#include "tarvo/tarvo.h"

namespace tarvo {

struct OutputStream {
    static constexpr std::size_t CAPACITY = 1024;
    char buffer[CAPACITY + 1];  // one more for the NUL the host's text needs
    std::size_t used = 0;
    bool diagnostic = false;  // what is written now is a diagnostic's text
};

// While one lives, what the run prints is the text of a diagnostic: the
// output before it is flushed first, so the two never share a piece, and its
// pieces reach the host's diagnostic_output_fn in place of output_fn when
// the host gave one. Each print of the diagnostic must end with a flush.
class DiagnosticText {
public:
    DiagnosticText();
    ~DiagnosticText();
    DiagnosticText(const DiagnosticText&) = delete;
    DiagnosticText& operator=(const DiagnosticText&) = delete;
};

// Where the stream of a capture's text changes: the bytes up to end (from
// the end of the one before) came from stream.
struct StreamStretch {
    std::size_t end;
    int32_t stream;
};

// What one job of a parallel build prints, kept on the run's heap until its
// target is done and delivered to the host as one piece, or, for a host that
// takes output apart by stream, as one piece for each stretch of one stream.
// While the run's capture points at one, every write of the run's output
// goes into it.
struct OutputCapture {
    OutputCapture() = default;
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // Keeps the bytes, which came from stream (a TARVO_STREAM_ value); with
    // no memory left for them, delivers what is kept and the bytes to the
    // host at once and sets lost_memory.
    void append(const char* bytes, std::size_t count, int32_t stream = TARVO_STREAM_RUN);
    // Hands the text to the host (nothing when empty) and empties the capture.
    void deliver();

    char* text = nullptr;  // NUL-terminated once anything is kept
    std::size_t used = 0;
    std::size_t capacity = 0;
    // Kept only for a host that takes output apart by stream.
    StreamStretch* stretches = nullptr;
    std::size_t stretch_count = 0;
    std::size_t stretch_capacity = 0;
    bool lost_memory = false;

private:
    bool grow_text(std::size_t count);
    bool note_stream(int32_t stream);
    void deliver_at_once(const char* bytes, std::size_t count, int32_t stream);
};

// Makes capture (nullptr: none) the place the run's output goes for the
// scope's life, with the output stream flushed on the way in and out.
class CaptureScope {
public:
    explicit CaptureScope(OutputCapture* capture);
    ~CaptureScope();
    CaptureScope(const CaptureScope&) = delete;
    CaptureScope& operator=(const CaptureScope&) = delete;

private:
    OutputCapture* outer_;
};

// Text written as is, line ends translated; flushed at each line feed.
void print_text(const char* text, std::size_t length);
void print_text(const char* text);
// Formatted print; flushes at its end.
[[TARVO_PRINTF_FORMAT(1, 2)]] void print_out(const char* format, ...);
void flush_output();

// Delivers one low-level write of standard output (1) or standard error (2)
// to the host's output_fn. Never allocates.
std::size_t write_to_host(int handle, char* bytes, std::size_t count);

}  // namespace tarvo
