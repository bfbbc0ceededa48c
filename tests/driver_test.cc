// The main sequence of a run as a host sees it: the goal walk, its
// up-to-date messages and the status the run ends with.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_host.h"

using namespace tarvo_test;

TEST(Driver, GoalWalk) {
    struct Case {
        const char* makefile;
        std::vector<std::string> args;
        const char* makeflags;
        int status;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"all: old\n", {}, nullptr, 0, "Target 'all' is up to date\n"},
        {"A = 1\n", {}, nullptr, 0, ""},
        {".DEFAULT all: old\n\techo $@\n", {"-n"}, nullptr, 0, "echo all\n"},
        {".DEFAULT all: old\n", {}, nullptr, 0, "Target 'all' is up to date\n"},
        {"x:\n\techo $@\n", {"-n", "x", "X"}, nullptr, 0, "echo x\n"},
        {"all: old\n", {"old", "all", "OLD"}, nullptr, 0,
         "Target 'old' is up to date\nTarget 'all' is up to date\n"},
        {"all: old\n", {"-q"}, nullptr, 0, ""},
        {"all: old\n\techo $@\n", {"-q"}, nullptr, 1, ""},
        {"all: old\n\techo $@\n", {"-q", "-t"}, nullptr, 0, "touch('all')\n"},
        // A definition of "@" from MAKEFLAGS wins over the automatic one too.
        {"all: old\n\techo $@ $(@)\n", {"-n"}, "@=fixed", 0, "echo fixed fixed\n"},
        // An error in a goal ends the run: the later goals are not made.
        {"a:\n\techo a\nb: old\n", {"-n", "b", "missing", "a"}, nullptr, 1,
         "Target 'b' is up to date\nError: don't know how to make 'missing'\n"},
    };
    TempDir dir;
    write_file("old", "");
    set_mtime("old", 1000000000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.makefile);
        write_file("makefile", c.makefile);
        if (c.makeflags) ::setenv("MAKEFLAGS", c.makeflags, 1);
        TestHost host;
        EXPECT_EQ(host.run(c.args), c.status);
        ::unsetenv("MAKEFLAGS");
        EXPECT_EQ(host.text(), c.text);
    }
}
