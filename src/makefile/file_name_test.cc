/*
 * Runs the extension functions over one table of names, where each row gives the extension found,
 * the name without it and the name with a new suffix, so the three must agree on where a name
 * splits.
 */
#include "makefile/file_name.h"

#include <cstring>
#include <string>

#include "support/in_run.h"

using namespace tarvo;

namespace {

// Takes over text, which must be a block on the run's heap, and frees it once copied; a literal or
// a pointer into a name must not be passed.
std::string owned(char* text) {
    std::string copy(text);
    free_block(text);
    return copy;
}

class FileNames : public tarvo_test::InRunTest {};

}  // namespace

TEST_F(FileNames, ExtensionsAfterTheLastSeparator) {
    struct Case {
        const char* name;
        const char* extension;
        const char* stripped;
        const char* replaced;  // with the suffix "src"
    };
    const Case cases[] = {
        {"x.obj", ".obj", "x", "x.src"},
        {"src\\x.obj", ".obj", "src\\x", "src\\x.src"},
        {"dir.old/x", "", "dir.old/x", "dir.old/x.src"},
        {"dir.old\\x", "", "dir.old\\x", "dir.old\\x.src"},
        {"c:x", "", "c:x", "c:x.src"},
        {"a.b.c", ".c", "a.b", "a.b.src"},
        {".profile", ".profile", "", ".src"},
        {"name.", ".", "name", "name.src"},
        {"all", "", "all", "all.src"},
        {"", "", "", ".src"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(find_extension(c.name), c.extension);
        // Equal text is not enough: the result must point into the name itself. For "c:x" the
        // extension is empty, so that is the terminating NUL, three bytes in.
        EXPECT_EQ(find_extension(c.name), c.name + std::strlen(c.name) - std::strlen(c.extension));
        EXPECT_EQ(owned(strip_extension(c.name)), c.stripped);
        EXPECT_EQ(owned(replace_extension(c.name, "src")), c.replaced);
    }
    EXPECT_EQ(owned(replace_extension("all", "")), "all.");
}
