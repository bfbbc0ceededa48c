// A target whose commands the host's cancel cuts off: what its file is left
// as, so that the next run does not take a half-written file for up to date.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_host.h"

using namespace tarvo_test;

namespace {

constexpr long long OLD_SECONDS = 1000000000;
constexpr long OLD_NANOSECONDS = 123456789;

enum class Left { missing, old_file, changed_file_old_time, directory, symlink, new_file };

struct Case {
    const char* title;
    bool exists_before;
    std::string commands;  // of the target t.out; the cancel comes at the poll numbered cancel_at
    int cancel_at;
    std::string message;
    Left left;
};

void expect_left(Left left) {
    struct stat st;
    int found = ::lstat("t.out", &st);
    if (left == Left::missing) {
        EXPECT_NE(found, 0);
        return;
    }
    ASSERT_EQ(found, 0);
    switch (left) {
    case Left::directory: EXPECT_TRUE(S_ISDIR(st.st_mode)); return;
    case Left::symlink: EXPECT_TRUE(S_ISLNK(st.st_mode)); return;
    case Left::new_file: EXPECT_EQ(read_file("t.out"), "x\n"); return;
    case Left::old_file: EXPECT_EQ(read_file("t.out"), "old\n"); break;
    case Left::changed_file_old_time: EXPECT_EQ(read_file("t.out"), "old\nnew\n"); break;
    case Left::missing: break;
    }
    EXPECT_EQ(st.st_mtim.tv_sec, OLD_SECONDS);
    EXPECT_EQ(st.st_mtim.tv_nsec, OLD_NANOSECONDS);
}

}  // namespace

TEST(CutOffTargets, ANewFileIsDeletedAndAChangedOneGetsItsTimeBack) {
    const std::vector<Case> cases = {
        {"a new file", false, "\t@+echo x > t.out\n\t@+true\n", 1, "Deleting file 't.out'\n", Left::missing},
        {"an existing file changed", true, "\t@+echo new >> t.out\n\t@+true\n", 1,
         "Restoring the time of 't.out'\n", Left::changed_file_old_time},
        {"an existing file replaced", true, "\t@+cp t.out t.tmp && echo new >> t.tmp && mv t.tmp t.out\n\t@+true\n",
         1, "Restoring the time of 't.out'\n", Left::changed_file_old_time},
        {"an existing file left as it was", true, "\t@+true\n\t@+true\n", 1, "", Left::old_file},
        {"a directory", false, "\t@+mkdir t.out\n\t@+true\n", 1, "", Left::directory},
        {"a symbolic link", false, "\t@+ln -s elsewhere t.out\n\t@+true\n", 1, "", Left::symlink},
        {"cut off at a later line", false, "\t@+true\n\t@+echo x > t.out\n\t@+true\n", 2, "Deleting file 't.out'\n",
         Left::missing},
        {"the cancel after the last line finished", false, "\t@+true\n\t@+echo x > t.out\n", 2, "", Left::new_file},
        // A last line that ends badly has not finished its file, ignored or not.
        {"the last line failed", false, "\t@-+echo x > t.out; exit 3\n", 1, "Deleting file 't.out'\n",
         Left::missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TempDir dir;
        if (c.exists_before) {
            write_file("t.out", "old\n");
            set_mtime("t.out", OLD_SECONDS, OLD_NANOSECONDS);
        }
        write_file("makefile", "t.out:\n" + c.commands);
        TestHost host;
        int cancel_at = c.cancel_at;
        host.progress_answer = [cancel_at](int poll) { return static_cast<int16_t>(poll == cancel_at); };
        EXPECT_EQ(host.run({}), 1);
        EXPECT_EQ(host.polls, c.cancel_at);
        EXPECT_EQ(host.text(), c.message);
        expect_left(c.left);
    }
}

TEST(CutOffTargets, OnlyTheTargetCutOffIsTouched) {
    TempDir dir;
    write_file("makefile",
               "all: done.out cut.out\n"
               "done.out:\n\t@+echo x > done.out\n"
               "cut.out:\n\t@+echo x > cut.out\n\t@+true\n");
    TestHost host;
    // Poll 1 follows done.out's only line; poll 2 the first line of cut.out.
    host.progress_answer = [](int poll) { return static_cast<int16_t>(poll == 2); };
    EXPECT_EQ(host.run({}), 1);
    EXPECT_EQ(host.text(), "Deleting file 'cut.out'\n");
    EXPECT_EQ(read_file("done.out"), "x\n");
    EXPECT_FALSE(file_exists("cut.out"));
    // A run that goes on to its end after a failure does not count as cut off.
    host.clear();
    host.progress_answer = nullptr;
    write_file("makefile", "f.out:\n\t@+echo x > f.out\n\t@+exit 2\n");
    EXPECT_EQ(host.run({}), 2);
    EXPECT_EQ(read_file("f.out"), "x\n");
}
