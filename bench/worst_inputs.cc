// The time and peak memory of the worst inputs a host may be handed: a file
// that includes itself while doubling a value, a macro that refers to itself
// at its end (from the command line and from the environment), a cycle
// through many macros, and ten million references on one line. Each run is
// made in a child process of its own, so that its peak memory is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/quiet_run.h"
#include "tarvo/tarvo.h"

namespace {

using tarvo_bench::write;

struct Case {
    const char* name;
    std::string (*makefile)();  // made in the child, so its memory is counted there
    std::vector<std::string> args;
    const char* environment = nullptr;  // NAME=value, or none
};

void measure(const Case& c) {
    auto start = std::chrono::steady_clock::now();
    pid_t child = ::fork();
    if (child == 0) {
        write("makefile", c.makefile());
        if (c.environment) ::putenv(const_cast<char*>(c.environment));
        std::vector<std::string> args = {"tarvo"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ::_exit(tarvo_bench::run_quietly(args));
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-42s status %d  %9.1f ms  peak %7.1f MB\n", c.name, WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                ms, static_cast<double>(usage.ru_maxrss) / 1024.0);
}

}  // namespace

int main() {
    auto dir = std::filesystem::temp_directory_path() / ("tarvo-worst-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    write("1", ".=$*$.$.\ninclude 1\n");
    write("x", "");
    static char cflags[] = "CFLAGS=-g $(CFLAGS)";
    const Case cases[] = {
        {"include of itself, value doubling", [] { return std::string("include 1\n"); }, {}},
        {"A=x$(A)", [] { return std::string("all: $(A)\n"); }, {"-n", "A=x$(A)"}},
        {"CFLAGS=-g $(CFLAGS) from the environment",
         [] { return std::string("all:\n\tcc $(CFLAGS) -c all.c\n"); }, {"-n"}, cflags},
        {"a cycle through 100,000 macros",
         [] {
             std::string cycle;
             const int links = 100000;
             for (int i = 0; i < links; ++i)
                 cycle += "M" + std::to_string(i) + "=m$(M" + std::to_string((i + 1) % links) + ")\n";
             write("cycle.mak", cycle);
             return std::string("include cycle.mak\nall: $(M0)\n");
         },
         {"-n"}},
        {"10 million references on one line",
         [] {
             std::string references = "X = ";
             for (int i = 0; i < 10000000; ++i) references += "$(A)";
             return references + "\nx:\n";
         },
         {"-n", "A=a"}},
    };
    for (const Case& c : cases) measure(c);
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    return 0;
}
