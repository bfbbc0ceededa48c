/*
 * Tests wildcard matching on strings alone, then deletion on real files. The matching test walks a
 * table of cases. The deletion tests create files, pass delete_files a list of words and check
 * both what went and what stayed, since deletion itself reports nothing.
 */
#include "makefile/pattern.h"

#include <sys/stat.h>

#include "support/in_run.h"
#include "support/temp_dir.h"

using namespace tarvo;
using tarvo_test::file_exists;
using tarvo_test::write_file;

TEST(MatchPattern, StarsQuestionMarksAndLiterals) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // "*.*" matches "makefile" by its special case, as there is no dot to match. "a*b*c" needs the
    // backtracking: the second star stretches over "Yb" and "Z" until "c" fits. "x?.c" fails on
    // "x.c" because "?" uses up the dot.
    const Case cases[] = {
        {"*.obj", "x.obj", true},      {"*.obj", "x.obj.bak", false}, {"*.obj", ".obj", true},
        {"*.*", "makefile", true},     {"*.*", "a.b", true},          {"*.*", ".profile", true},
        {"x?.c", "x1.c", true},        {"x?.c", "x.c", false},        {"x?.c", "x12.c", false},
        {"*", "", true},               {"a*b*c", "aXbYbZc", true},    {"a*b*c", "aXbYbZ", false},
        {"*x*x*x*", "xxx", true},      {"X.OBJ", "x.obj", false},     {"", "", true},
        {"abc", "abc", true},          {"abc", "abcd", false},        {"**", "anything", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
        EXPECT_EQ(match_pattern(c.pattern, c.name), c.matches);
    }
}

// GoogleTest builds a new fixture, and so a new dir, for each TEST_F.
class DeleteFiles : public tarvo_test::InRunTest {
protected:
    tarvo_test::TempDir dir;
};

TEST_F(DeleteFiles, EachWordInItsOwnDirectory) {
    ASSERT_TRUE(tarvo_test::make_directory("sub"));
    for (const char* name : {"a.obj", "b.obj", "keep.c", "sub/c.obj", "sub/d.obj", "sub/keep.c"})
        write_file(name, "");
    // The blanks before, between and after the words must not count as patterns. "*.obj" does not
    // descend into sub, so sub/d.obj stays.
    delete_files("  *.obj\t sub/c*.obj ");
    EXPECT_FALSE(file_exists("a.obj"));
    EXPECT_FALSE(file_exists("b.obj"));
    EXPECT_TRUE(file_exists("keep.c"));
    EXPECT_FALSE(file_exists("sub/c.obj"));
    EXPECT_TRUE(file_exists("sub/d.obj"));
    EXPECT_TRUE(file_exists("sub/keep.c"));
}

TEST_F(DeleteFiles, PassesOverDirectoriesDotFilesAndReadOnlyFiles) {
    ASSERT_TRUE(tarvo_test::make_directory("dir.obj"));
    write_file(".hidden.obj", "");
    write_file("locked.obj", "");
    write_file("plain.obj", "");
    ASSERT_EQ(::chmod("locked.obj", 0444), 0);
    // Making a symbolic link takes a privilege on Windows.
#if !defined(_WIN32)
    ASSERT_EQ(::symlink("plain.obj", "link.obj"), 0);
#endif
    // "*.*" matches every name, so whatever survives was spared by the checks on the file and not
    // by the pattern.
    delete_files("*.*");
    EXPECT_TRUE(file_exists("dir.obj"));
    EXPECT_TRUE(file_exists(".hidden.obj"));
    EXPECT_TRUE(file_exists("locked.obj"));
#if !defined(_WIN32)
    // plain.obj, the link's target, goes in the same call, so this can hold only if file_exists
    // looks at the link itself.
    EXPECT_TRUE(file_exists("link.obj"));
#endif
    EXPECT_FALSE(file_exists("plain.obj"));
}

TEST_F(DeleteFiles, NoMatchNoDirectoryAndEmptyTextAreSilent) {
    write_file("x.c", "");
    // In turn: a pattern that nothing matches, a directory that does not exist, a word with no
    // name after its slash, and a file used as a directory.
    delete_files("*.obj nodir/*.c sub/ x.c/*");
    delete_files("");
    delete_files(" \t\r\n");
    EXPECT_TRUE(file_exists("x.c"));
    // A backslash or colon is an ordinary name byte here (on Windows they
    // are the system's: a directory and a drive).
#if !defined(_WIN32)
    write_file("c:x.obj", "");
    // A decoy: it would be the one to go if "c:" were split off as a directory or drive.
    write_file("x.obj", "");
    delete_files("c:x.obj");
    EXPECT_FALSE(file_exists("c:x.obj"));
    EXPECT_TRUE(file_exists("x.obj"));
#endif
}
