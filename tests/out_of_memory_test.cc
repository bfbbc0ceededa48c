// Out of memory at every allocation of a run ends it cleanly.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "host/instance.h"
#include "support/out_of_memory.h"
#include "support/temp_dir.h"

using namespace tarvo_test;

TEST(OutOfMemory, ArgumentsMakeflagsAndResponseFiles) {
    TempDir dir;
    write_file("makefile", ".DEFAULT:\n\t@set GOAL=made\n");
    write_file("args.rsp", "-n \"a goal\" @more.rsp B=2");
    write_file("more.rsp", "other X=y");
    ::setenv("MAKEFLAGS", "-s A=1 first", 1);
    expect_every_allocation_failure_handled(
        [](TestHost& host) { return host.run({"C=3", "@args.rsp", "last"}); }, 0,
        [](const std::string& text) {
            // Expanding a response reference reports its own message instead.
            return text.find("out of memory\n") != std::string::npos ||
                   text.find("Command error: can't expand response file\n") != std::string::npos;
        });
    ::unsetenv("MAKEFLAGS");
}

TEST(OutOfMemory, ReadingAMakefileWithIncludeRulesInferenceRulesAndMacros) {
    TempDir dir;
    write_file("rules.mak", "\tfirst of rules\nlib.obj: lib.c\n.asm.obj:\n\tassemble $<\n");
    write_file("makefile",
               "CC = cc\nFLAGS = -O $(CC)\n"
               "all prog.exe: main.obj lib.obj ; link $** \\\n    -o $@\n"
               "\techo $(FLAGS) # comment\n"
               "include rules.mak\n"
               ".c.obj .cpp.obj:\n\t$(CC) -c $<\n"
               ".SILENT");
    // Both objects are older than their sources, so every rule's commands run
    // (shown only, and silently).
    for (const char* name : {"main.obj", "lib.obj", "main.c", "lib.c"}) write_file(name, "");
    for (const char* name : {"main.obj", "lib.obj"}) set_mtime(name, 1000000000);
    for (const char* name : {"main.c", "lib.c"}) set_mtime(name, 1000000100);
    expect_every_allocation_failure_handled([](TestHost& host) {
        int status = host.run({"-n", "-l", "X=$(CC)"});
        if (status == 0) {
            EXPECT_EQ(host.targets, (std::vector<std::string>{"main.obj", "lib.obj", "all", "main.obj",
                                                               "lib.obj", "prog.exe"}));
        }
        return status;
    });
}

namespace {

// An existing file whose path is length bytes long, in parts a file system takes.
std::string existing_path(std::size_t length) {
    std::string path;
    while (length - path.size() > 200) {
        path += std::string(199, 'd') + "/";
        ::mkdir(path.c_str(), 0755);
    }
    path += std::string(length - path.size(), 'm');
    write_file(path, "");
    return path;
}

}  // namespace

// Texts too long for the fixed buffers are formatted on the run's heap, so
// their allocations fail like any other.
TEST(OutOfMemory, LongMessagesAndLongPrints) {
    TempDir dir;
    write_file("makefile", "");
    // A goal that is up to date and one that cannot be made.
    auto build = [](std::size_t length) {
        return [made = existing_path(length), missing = std::string(length, 'x')](TestHost& host) {
            return host.run({made, missing});
        };
    };
    TestHost host;
    EXPECT_EQ(build(100)(host), 1);
    const int64_t short_texts = tarvo::testing_last_run_allocations();
    host.clear();
    EXPECT_EQ(build(600)(host), 1);
    const std::string missing(600, 'x');
    EXPECT_EQ(host.text(), "Target '" + existing_path(600) + "' is up to date\nError: don't know how to make '" +
                               missing + "'\n");
    EXPECT_EQ(host.messages.at(0).text, "don't know how to make '" + missing + "'");
    // The long up-to-date line and the long message: one block each.
    EXPECT_EQ(tarvo::testing_last_run_allocations(), short_texts + 2);
    expect_every_allocation_failure_handled(build(600), 1);
}
