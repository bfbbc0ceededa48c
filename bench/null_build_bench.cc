// The time of a null build: a flat makefile of 50,000 targets, each made
// from its own source by an inference rule and every one already up to date.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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
        auto start = std::chrono::steady_clock::now();
        int status = TARVO_ENTRY(1, argv, &callbacks);
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (status != 0 || delivered != "Target 'all' is up to date\r\n") {
            std::fprintf(stderr, "unexpected result %d: %s\n", status, delivered.c_str());
            return 1;
        }
        if (took.count() < best) best = took.count();
    }
    std::printf("null build of %d up-to-date targets: %.1f ms (best of %d)\n", TARGETS, best * 1000, RUNS);
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    return 0;
}
