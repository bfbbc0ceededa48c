// The cost per command of running separate programs: a makefile of 2,000
// trivial commands through TARVO_ENTRY, next to a plain loop of the same
// 2,000 starts with posix_spawn and waitpid. The difference is what the
// engine, the output capture and the wait add to each program.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tarvo/tarvo.h"

// POSIX leaves this declaration to the program; run_plain_loop passes it on so that its children
// get the environment of this process.
extern char** environ;

namespace {

constexpr int COMMANDS = 2000;
constexpr int ROUNDS = 3;

using Clock = std::chrono::steady_clock;

std::size_t delivered = 0;
void on_output(const char* text) { delivered += std::char_traits<char>::length(text); }

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Names no makefile and no goal in its arguments, so main must already have changed into the
// directory that holds the makefile. A nonzero status is only reported; the time is returned
// either way.
double run_makefile() {
    HostCallbacks callbacks{};
    callbacks.version = HOST_RECORD_VERSION;
    callbacks.output_fn = on_output;
    char name[] = "tarvo";
    char silent[] = "-s";
    char* argv[] = {name, silent, nullptr};
    auto start = Clock::now();
    int status = TARVO_ENTRY(2, argv, &callbacks);
    double elapsed = seconds_since(start);
    if (status != 0) std::fprintf(stderr, "the run ended with %d\n", status);
    return elapsed;
}

// Waits for each child before starting the next, so at most one runs at a time and none is left as
// a zombie. posix_spawn does not search PATH, so path must be the full name of the program.
double run_plain_loop(const char* path) {
    char name[] = "true";
    char* argv[] = {name, nullptr};
    auto start = Clock::now();
    for (int i = 0; i < COMMANDS; ++i) {
        pid_t pid;
        if (posix_spawn(&pid, path, nullptr, nullptr, argv, environ) != 0) return -1;
        int status;
        ::waitpid(pid, &status, 0);
    }
    return seconds_since(start);
}

}  // namespace

int main() {
    // The process id in the name keeps benchmarks running at the same time out of each other's
    // directory.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("spawn_bench." + std::to_string(::getpid()));
    std::filesystem::create_directory(dir);
    std::filesystem::current_path(dir);
    {
        // The enclosing block closes the stream, and so flushes it, before the first run reads the
        // makefile.
        std::ofstream makefile("makefile");
        makefile << "all:\n";
        for (int i = 0; i < COMMANDS; ++i) makefile << "\ttrue\n";
    }
    const char* path = std::filesystem::exists("/usr/bin/true") ? "/usr/bin/true" : "/bin/true";
    double best_make = 1e9, best_loop = 1e9;
    // The two measurements alternate, so that a slow spell of the machine is likelier to touch
    // both than to favour one.
    for (int round = 0; round < ROUNDS; ++round) {
        best_make = std::min(best_make, run_makefile());
        best_loop = std::min(best_loop, run_plain_loop(path));
    }
    // Steps out first, so that the current directory is not the one being removed.
    std::filesystem::current_path(dir.parent_path());
    std::filesystem::remove_all(dir);
    // Seconds for the whole round become microseconds per command: 1.5 s / 2000 * 1e6 = 750 us.
    double make_each = best_make / COMMANDS * 1e6;
    double loop_each = best_loop / COMMANDS * 1e6;
    std::printf("%d commands, best of %d rounds\n", COMMANDS, ROUNDS);
    std::printf("makefile through TARVO_ENTRY: %8.1f us per command\n", make_each);
    std::printf("posix_spawn + waitpid loop:   %8.1f us per command\n", loop_each);
    // The percentage is relative to the plain loop: 750 us against 500 us adds 250 us, or 50%.
    std::printf("added by the run:             %8.1f us per command (%.0f%%)\n", make_each - loop_each,
                100.0 * (make_each - loop_each) / loop_each);
    return 0;
}
