#include "host/output.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string_view>

#include "host/instance.h"
#include "host/notify.h"
#include "runtime/formatted_text.h"

namespace tarvo {

// bytes[count] must be writable: the host's text is terminated in place, so
// the delivery never needs memory of its own.
std::size_t write_to_host(int /*handle*/, char* bytes, std::size_t count) {
    if (count == 0) return 0;
    Instance& r = run();
    // A job's diagnostic goes apart at once where the host takes diagnostics
    // apart; everything else a job prints waits in its capture.
    bool apart = r.out.diagnostic && r.run_options.diagnostic_output_fn;
    if (r.capture && !apart) {
        r.capture->append(bytes, count);
        return count;
    }
    bytes[count] = '\0';
    if (r.out.diagnostic) call_diagnostic_output(bytes);
    else call_output(bytes);
    return count;
}

OutputCapture::~OutputCapture() {
    free_block(text);
    free_block(stretches);
}

bool OutputCapture::grow_text(std::size_t count) {
    if (used + count + 1 <= capacity) return true;
    std::size_t wanted = std::max<std::size_t>(2 * capacity, used + count + 1);
    wanted = std::max<std::size_t>(wanted, 256);
    // Not realloc_or_die: its report of the failure would be written here
    // again.
    void* grown = run().heap.reallocate(text, wanted);
    if (!grown) return false;
    text = static_cast<char*>(grown);
    capacity = wanted;
    return true;
}

// Starts a stretch where the stream changes, so that the stretches always
// cover the whole text; none is kept for a host that takes no streams.
bool OutputCapture::note_stream(int32_t stream) {
    if (!wants_output_streams()) return true;
    if (stretch_count > 0 && stretches[stretch_count - 1].stream == stream) return true;
    if (stretch_count == stretch_capacity) {
        std::size_t wanted = std::max<std::size_t>(2 * stretch_capacity, 8);
        void* grown = run().heap.reallocate(stretches, wanted * sizeof(StreamStretch));
        if (!grown) return false;
        stretches = static_cast<StreamStretch*>(grown);
        stretch_capacity = wanted;
    }
    stretches[stretch_count++] = StreamStretch{used, stream};
    return true;
}

void OutputCapture::deliver_at_once(const char* bytes, std::size_t count, int32_t stream) {
    std::string_view rest(bytes, count);
    while (!rest.empty()) {
        // Through a bounded piece: the caller's bytes need not be
        // terminated.
        char piece[257];
        std::size_t n = std::min<std::size_t>(rest.size(), sizeof piece - 1);
        std::memcpy(piece, rest.data(), n);
        piece[n] = '\0';
        call_output(piece, stream);
        rest.remove_prefix(n);
    }
}

void OutputCapture::append(const char* bytes, std::size_t count, int32_t stream) {
    if (count == 0) return;
    if (!grow_text(count) || !note_stream(stream)) {
        lost_memory = true;
        deliver();
        deliver_at_once(bytes, count, stream);
        return;
    }
    std::memcpy(text + used, bytes, count);
    used += count;
    text[used] = '\0';
    if (stretch_count > 0) stretches[stretch_count - 1].end = used;
}

void OutputCapture::deliver() {
    if (used == 0) return;
    // First, so a host that prints again starts a fresh piece.
    used = 0;
    std::size_t count = stretch_count;
    stretch_count = 0;
    if (count == 0) {
        call_output(text);
        return;
    }
    // Each stretch is terminated in place for its call, then given back its
    // byte, so the delivery needs no memory.
    std::size_t start = 0;
    for (std::size_t i = 0; i < count; ++i) {
        StreamStretch stretch = stretches[i];
        char kept = text[stretch.end];
        text[stretch.end] = '\0';
        call_output(text + start, stretch.stream);
        text[stretch.end] = kept;
        start = stretch.end;
    }
}

CaptureScope::CaptureScope(OutputCapture* capture) : outer_(run().capture) {
    flush_output();
    run().capture = capture;
}

CaptureScope::~CaptureScope() {
    flush_output();
    run().capture = outer_;
}

DiagnosticText::DiagnosticText() {
    flush_output();
    run().out.diagnostic = true;
}

// Reached while end_run unwinds too, so it calls no host function: every
// print of a diagnostic ends with a flush, and nothing of it is left.
DiagnosticText::~DiagnosticText() { run().out.diagnostic = false; }

void flush_output() {
    OutputStream& out = run().out;
    if (out.used == 0) return;
    std::size_t count = out.used;
    out.used = 0;  // first, so a host that prints again re-enters cleanly
    write_to_host(1, out.buffer, count);
}

static void put(OutputStream& out, char c) {
    if (out.used == OutputStream::CAPACITY) flush_output();
    out.buffer[out.used++] = c;
}

// Copies text without line feeds, flushing first whenever the buffer is
// full and more is to come, as put() does for one character.
static void put_plain(OutputStream& out, const char* text, std::size_t length) {
    while (length > 0) {
        if (out.used == OutputStream::CAPACITY) flush_output();
        std::size_t count = std::min(length, OutputStream::CAPACITY - out.used);
        std::memcpy(out.buffer + out.used, text, count);
        out.used += count;
        text += count;
        length -= count;
    }
}

void print_text(const char* text, std::size_t length) {
    OutputStream& out = run().out;
    while (length > 0) {
        const auto* line_feed = static_cast<const char*>(std::memchr(text, '\n', length));
        std::size_t plain = line_feed ? static_cast<std::size_t>(line_feed - text) : length;
        put_plain(out, text, plain);
        if (!line_feed) return;
        put(out, '\r');
        put(out, '\n');
        flush_output();
        text += plain + 1;
        length -= plain + 1;
    }
}

void print_text(const char* text) { print_text(text, std::strlen(text)); }

void print_out(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormattedText text(format, args);
    va_end(args);
    if (!text.formatted()) return;
    print_text(text.text(), text.length());
    flush_output();
}

}  // namespace tarvo
