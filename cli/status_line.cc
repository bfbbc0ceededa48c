#include "status_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>

#include "console_output.h"
#include "diagnostic_report.h"

namespace tarvo_cli {

namespace {

using Clock = std::chrono::steady_clock;

struct Status {
    std::map<std::string, Clock::time_point> running;
    long done = 0;
    bool shown = false;
};

Status& status() {
    static Status s;
    return s;
}

std::size_t terminal_width() {
    winsize size{};
    if (::ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

void clear() {
    Status& s = status();
    if (!s.shown) return;
    static const char erase[] = "\r\033[K";
    write_all(1, erase, sizeof erase - 1);
    s.shown = false;
}

void draw() {
    Status& s = status();
    std::string line = "[" + std::to_string(s.done) + " done, " + std::to_string(s.running.size()) + " running]";
    if (!s.running.empty()) {
        auto longest = s.running.begin();
        for (auto it = s.running.begin(); it != s.running.end(); ++it)
            if (it->second < longest->second) longest = it;
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - longest->second).count();
        line += " " + longest->first + " (" + std::to_string(seconds) + " s)";
    }
    // A line that wraps could not be taken back with one carriage return.
    std::size_t width = terminal_width();
    if (line.size() >= width) line.resize(width - 1);
    clear();
    write_all(1, line.data(), line.size());
    s.shown = true;
}

bool is_serial_letter(char c) {
    switch (c | 0x20) {
    case 'd': case 'l': case 'n': case 'p': case 'q': case 't': return true;
    default: return false;
    }
}

// "-" and combined letters up to an "f" (the makefile name follows), or "/"
// and one letter.
bool is_serial_switch(const char* arg) {
    if (arg[0] == '/') return arg[1] && !arg[2] && is_serial_letter(arg[1]);
    if (arg[0] != '-') return false;
    for (const char* at = arg + 1; *at && (*at | 0x20) != 'f'; ++at)
        if (is_serial_letter(*at)) return true;
    return false;
}

}  // namespace

bool status_line_wanted(int jobs, bool json, int argc, char** argv) {
    if (jobs == 0 || jobs == 1 || json || !::isatty(1)) return false;
    for (int i = 1; i < argc; ++i)
        if (is_serial_switch(argv[i])) return false;
    return true;
}

void status_target(const char* name) {
    Status& s = status();
    auto found = s.running.find(name);
    if (found == s.running.end()) {
        s.running.emplace(name, Clock::now());
    } else {
        s.running.erase(found);
        ++s.done;
    }
    draw();
}

void status_output(const char* text) {
    clear();
    on_output(text);
    // A piece that ends inside a line is left alone until the line is done.
    std::size_t length = std::char_traits<char>::length(text);
    if (length > 0 && text[length - 1] == '\n') draw();
}

int16_t status_poll(int32_t) {
    if (status().shown) draw();
    return 0;
}

void finish_status_line() { clear(); }

}  // namespace tarvo_cli
