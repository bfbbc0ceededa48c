// How long reading and expanding makefiles takes: a generated makefile of
// 50,000 rule lines, a line of 10,000 references, 20,000 command lines
// printed to the host, and a 1 MB value. Each
// figure is the best of several rounds; the plain read of the same bytes is
// the floor that no reader can go under.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/end_run.h"
#include "host/instance.h"
#include "makefile/database.h"
#include "makefile/expand.h"
#include "runtime/memory.h"
#include "support/quiet_run.h"
#include "tarvo/tarvo.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int ROUNDS = 5;

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

using tarvo_bench::write;

std::string rule_lines(int count) {
    std::string text = "CC = cc\nFLAGS = -O2 -Wall\n";
    for (int i = 0; i < count; ++i) {
        std::string n = std::to_string(i);
        text += "obj" + n + ".o: src" + n + ".c common.h $(DEPS) \\\n    more" + n + ".h # comment\n";
        text += "\t$(CC) $(FLAGS) -c src" + n + ".c -o $@\n";
    }
    return text;
}

// A whole run with -n on the makefile: reading it, then making its first
// goal, whose files the caller has made.
void time_file(const char* what, const std::string& path) {
    double best = 1e30;
    int status = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        auto start = Clock::now();
        status = tarvo_bench::run_quietly({"tarvo", "-n", "-f", path});
        best = std::min(best, milliseconds_since(start));
    }
    std::printf("%-46s %9.2f ms (status %d)\n", what, best, status);
}

// The machine's floor for the same file: its bytes read in the reader's
// block size and its line feeds counted.
void time_plain_read(const char* what, const std::string& path) {
    double best = 1e30;
    std::size_t lines = 0;
    std::vector<char> block(64 * 1024);
    for (int round = 0; round < ROUNDS; ++round) {
        auto start = Clock::now();
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        lines = 0;
        for (ssize_t got; (got = ::read(fd, block.data(), block.size())) > 0;)
            lines += static_cast<std::size_t>(std::count(block.data(), block.data() + got, '\n'));
        ::close(fd);
        best = std::min(best, milliseconds_since(start));
    }
    std::printf("%-46s %9.2f ms (%zu lines)\n", what, best, lines);
}

// expand_macros alone, inside a bare run, best of several rounds.
void time_expansion(const char* what, const std::string& text, const char* name, const std::string& value) {
    tarvo::Instance* instance = tarvo::create_instance();
    tarvo::use_instance(instance);
    double best = 1e30;
    std::size_t length = 0;
    try {
        tarvo::define_macro(name, value.c_str(), false);
        tarvo::define_macro("R", "$(S)", false);
        tarvo::define_macro("S", "s", false);
        for (int round = 0; round < ROUNDS; ++round) {
            auto start = Clock::now();
            char* result = tarvo::expand_macros(text.c_str());
            best = std::min(best, milliseconds_since(start));
            length = std::strlen(result);
            tarvo::free_block(result);
        }
    } catch (const tarvo::RunEnded&) {
        std::printf("%s: the run ended\n", what);
    }
    tarvo::destroy_instance(instance);
    tarvo::use_instance(nullptr);
    std::printf("%-46s %9.2f ms (%zu bytes)\n", what, best, length);
}

}  // namespace

int main() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvo-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    const std::string dir = pattern;
    if (::chdir(dir.c_str()) != 0) return 1;

    std::printf("best of %d rounds\n", ROUNDS);
    write(dir + "/rules.mak", rule_lines(50000));
    for (const char* name : {"src0.c", "common.h", "more0.h"}) write(dir + "/" + name, "");
    time_file("read 50,000 rule lines (100,000 lines)", dir + "/rules.mak");
    time_plain_read("  plain read of the same file (the floor)", dir + "/rules.mak");

    std::string references;
    for (int i = 0; i < 10000; ++i) references += "$(R) $(VALUE) ";
    write(dir + "/refs.mak", "R = $(S)\nS = s\nVALUE = value\nall: ; " + references + "\n");
    time_file("read a line of 20,000 references", dir + "/refs.mak");

    std::string commands = "all:\n";
    for (int i = 0; i < 20000; ++i) {
        std::string n = std::to_string(i);
        commands += "\tcc -c -O2 -Wall -Iinclude -DNAME=value src/f" + n + ".c -o obj/f" + n + ".o\n";
    }
    write(dir + "/commands.mak", commands);
    time_file("read and print 20,000 commands (-n)", dir + "/commands.mak");

    std::string line;
    for (int i = 0; i < 10000; ++i) line += "$(R)-";
    time_expansion("expand a line of 10,000 rescanned references", line, "UNUSED", "");
    time_expansion("expand a 1 MB value three times", "$(BIG)$(BIG)$(BIG)", "BIG", std::string(1 << 20, 'v'));

    if (::chdir("/") != 0) return 1;
    std::filesystem::remove_all(dir);
    return 0;
}
