#include "status_line.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#define isatty _isatty
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <chrono>
#include <map>
#include <string>
#include <utility>

#include "console_output.h"
#include "diagnostic_report.h"
#include "make_switch.h"

namespace tarvo_cli {

namespace {

using Clock = std::chrono::steady_clock;

struct Status {
    std::map<std::string, Clock::time_point> running;
    long done = 0;
    // The line's total. The library decides a visit only when a job slot is
    // free for its commands, so no target waits decided and unstarted: the
    // targets started are all those known to be made.
    long started = 0;
    bool shown = false;
    std::string drawn;  // the text on the screen while shown
};

Status& status() {
    static Status s;
    return s;
}

std::size_t terminal_width() {
#if defined(_WIN32)
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
#else
    winsize size{};
    if (::ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
    return 80;
}

void clear() {
    Status& s = status();
    // Without this test, the second piece of an output line that arrives in parts would erase the
    // first part.
    if (!s.shown) return;
    static const char erase[] = "\r\033[K";
    write_all(1, erase, sizeof erase - 1);
    s.shown = false;
}

std::string current_text() {
    const Status& s = status();
    StatusCounts counts;
    counts.done = s.done;
    counts.total = s.started;
    counts.running = s.running.size();
    if (!s.running.empty()) {
        auto longest = s.running.begin();
        for (auto it = s.running.begin(); it != s.running.end(); ++it)
            if (it->second < longest->second) longest = it;
        counts.longest = longest->first;
        counts.seconds = static_cast<long>(
            std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - longest->second).count());
    }
    return status_text(counts, terminal_width());
}

void draw(std::string line) {
    Status& s = status();
    clear();
    write_all(1, line.data(), line.size());
    s.drawn = std::move(line);
    s.shown = true;
}

}  // namespace

std::string status_text(const StatusCounts& counts, std::size_t width) {
    std::string line = "[" + std::to_string(counts.done) + "/" + std::to_string(counts.total) + "] " +
                       std::to_string(counts.running) + " running";
    if (!counts.longest.empty()) line += ", " + counts.longest + " " + std::to_string(counts.seconds) + " s";
    // A line that wraps could not be taken back with one carriage return.
    if (width > 0 && line.size() >= width) line.resize(width - 1);
    return line;
}

bool status_line_wanted(int jobs, bool json, int argc, char** argv) {
    if (jobs == 0 || jobs == 1 || json || !::isatty(1)) return false;
    for (int i = 1; i < argc; ++i)
        if (switch_word_sets(argv[i], "dlnpqt")) return false;
    return true;
}

void status_target(const char* name) {
    Status& s = status();
    auto found = s.running.find(name);
    if (found == s.running.end()) {
        s.running.emplace(name, Clock::now());
        ++s.started;
    } else {
        s.running.erase(found);
        ++s.done;
    }
    draw(current_text());
}

namespace {

// A piece that ends inside a line is left alone until the line is done.
void draw_after(const char* text) {
    std::size_t length = std::char_traits<char>::length(text);
    if (length > 0 && text[length - 1] == '\n') draw(current_text());
}

}  // namespace

void status_output(const char* text) {
    clear();
    on_output(text);
    draw_after(text);
}

void status_output_stream(void* context, int32_t stream, const char* text) {
    clear();
    on_output_stream(context, stream, text);
    draw_after(text);
}

int16_t status_poll(int32_t) {
    Status& s = status();
    if (!s.shown) return 0;
    // Most polls come within the same second: the terminal is left alone.
    std::string line = current_text();
    if (line != s.drawn) draw(std::move(line));
    return 0;
}

void finish_status_line() { clear(); }

}  // namespace tarvo_cli
