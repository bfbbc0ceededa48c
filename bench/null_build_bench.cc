// The time of a null build: a flat makefile of 50,000 targets, each made
// from its own source by an inference rule and every one already up to date.
// Beside it, the floor: the same file-time lookups as bare stat calls, and
// as stat calls each followed by localtime_r.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tarvo/tarvo.h"

namespace {

constexpr int TARGETS = 50000;
constexpr int RUNS = 5;

std::string delivered;
void on_output(const char* text) { delivered += text; }

void touch_at(const std::string& name, time_t seconds) {
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, name.c_str(), times, 0);
}

void write_project() {
    std::ofstream makefile("makefile");
    makefile << "all:";
    for (int i = 0; i < TARGETS; ++i) makefile << " t" << i << ".obj";
    makefile << "\n.c.obj:\n\tcc -c $<\n";
    for (int i = 0; i < TARGETS; ++i) {
        std::string stem = "t" + std::to_string(i);
        touch_at(stem + ".c", 1000000000);
        touch_at(stem + ".obj", 1000000001);
    }
}

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The names whose times the null build looks up, in its order: each source
// when the inference rule is tried, each target when its dependency is
// compared, and the missing "all" before and after its dependencies.
std::vector<std::string> looked_up_names() {
    std::vector<std::string> names;
    for (int i = 0; i < TARGETS; ++i) names.push_back("t" + std::to_string(i) + ".c");
    names.push_back("all");
    for (int i = 0; i < TARGETS; ++i) names.push_back("t" + std::to_string(i) + ".obj");
    names.push_back("all");
    return names;
}

// Best time of a loop of stat calls over names, each time converted to the
// local calendar when local is set.
double best_stat_loop(const std::vector<std::string>& names, bool local) {
    double best = 1e9;
    long found = 0;
    for (int i = 0; i < RUNS; ++i) {
        auto start = Clock::now();
        for (const std::string& name : names) {
            struct stat st;
            if (::stat(name.c_str(), &st) != 0) continue;
            ++found;
            struct tm calendar;
            if (local) ::localtime_r(&st.st_mtim.tv_sec, &calendar);
        }
        best = std::min(best, seconds_since(start));
    }
    if (found == 0) std::fprintf(stderr, "no file found\n");
    return best;
}

}  // namespace

int main() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvo-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()) || ::chdir(pattern.c_str()) != 0) return 1;
    write_project();

    HostCallbacks callbacks{};
    callbacks.version = HOST_RECORD_VERSION;
    callbacks.output_fn = on_output;
    char program[] = "tarvo";
    char* argv[] = {program, nullptr};
    double best = 1e9;
    for (int i = 0; i < RUNS; ++i) {
        delivered.clear();
        auto start = Clock::now();
        int status = TARVO_ENTRY(1, argv, &callbacks);
        double took = seconds_since(start);
        if (status != 0 || delivered != "Target 'all' is up to date\r\n") {
            std::fprintf(stderr, "unexpected result %d: %s\n", status, delivered.c_str());
            return 1;
        }
        best = std::min(best, took);
    }
    std::vector<std::string> names = looked_up_names();
    double bare = best_stat_loop(names, false);
    double local = best_stat_loop(names, true);
    std::printf("best of %d runs\n", RUNS);
    std::printf("null build of %d up-to-date targets:   %8.1f ms\n", TARGETS, best * 1000);
    std::printf("  the same %zu stat calls alone:      %8.1f ms\n", names.size(), bare * 1000);
    std::printf("  stat + localtime_r for each:          %8.1f ms\n", local * 1000);
    std::printf("  added by the run over the bare stats: %8.1f ms\n", (best - bare) * 1000);
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    return 0;
}
