/*
 * Runs a table of names through canonical_name, comparing each result with the expected spelling
 * and then feeding it back in to show that a second pass leaves it alone.
 */
#include "engine/recorded_name.h"

#include <string>

#include "support/in_run.h"

using namespace tarvo;

namespace {

class RecordedNames : public tarvo_test::InRunTest {};

}  // namespace

TEST_F(RecordedNames, CanonicalForms) {
    struct Case {
        const char* name;
        // May be null or relative; an absolute name then stays absolute.
        const char* run_directory;
        const char* canonical;
    };
    // A prefix counts only up to a slash: "/runner/a.h" matches the four bytes of "/run", but an
    // 'n' follows, so it stays whole. The directory "/" strips to length 0, so "/usr/a.h" loses
    // just its first byte.
    const Case cases[] = {
        {"a.h", "/run", "a.h"},
        {"./a.h", "/run", "a.h"},
        {"a/./b", "/run", "a/b"},
        {"a//b", "/run", "a/b"},
        {"a/b/", "/run", "a/b"},
        {"a/../b", "/run", "b"},
        {"a/b/../../c", "/run", "c"},
        {"a/..", "/run", "."},
        {"./", "/run", "."},
        {"../x", "/run", "../x"},
        {"a/../../x", "/run", "../x"},
        {"../../x/../y", "/run", "../../y"},
        {"..a/../b", "/run", "b"},
        {"a/.../b", "/run", "a/.../b"},
        {"/..", "/run", "/"},
        {"/../usr/./include//stdio.h", "/run", "/usr/include/stdio.h"},
        {"//usr/include/", "/run", "/usr/include"},
        {"/run/src/a.h", "/run", "src/a.h"},
        {"/run/src/a.h", "/run/", "src/a.h"},
        {"/run/../run/a.h", "/run", "a.h"},
        {"/run", "/run", "."},
        {"/run/", "/run", "."},
        {"/runner/a.h", "/run", "/runner/a.h"},
        {"/ru", "/run", "/ru"},
        {"/Run/a.h", "/run", "/Run/a.h"},
        {"/usr/a.h", "/", "usr/a.h"},
        {"/", "/", "."},
        {"/run/a.h", nullptr, "/run/a.h"},
        {"/run/a.h", "run", "/run/a.h"},
        {"Sub/A.H", "/run", "Sub/A.H"},
        {"c:\\sdk\\..\\a.h", "/run", "c:\\sdk\\..\\a.h"},
        {"", "/run", ""},
    };
    for (const Case& c : cases) {
        // A null directory needs the substitute text, since appending a null pointer to a
        // std::string is undefined.
        SCOPED_TRACE(std::string(c.name) + " in " + (c.run_directory ? c.run_directory : "(none)"));
        char* canonical = canonical_name(c.name, c.run_directory);
        EXPECT_STREQ(canonical, c.canonical);
        // The form is a fixed point: recording it again changes nothing.
        char* again = canonical_name(canonical, c.run_directory);
        // EXPECT, not ASSERT, so a mismatch still reaches the frees below and the remaining cases.
        EXPECT_STREQ(again, canonical);
        free_block(again);
        free_block(canonical);
    }
}
