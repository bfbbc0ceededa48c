/*
 * Feeds depfile texts to parse_depfile and compares the result. One table pairs well-formed texts
 * with the dependencies they must yield, the other pairs malformed texts with the problem and line
 * they must report. Both use /run as the run directory, so expected names are in canonical form
 * for it.
 */
#include "engine/depfile.h"

#include <string>
#include <vector>

#include "support/in_run.h"

using namespace tarvo;
using namespace std::string_literals;

namespace {

class Depfiles : public tarvo_test::InRunTest {};

// Copies the names into strings, so that they compare by text and not by their addresses in
// depfile.text.
std::vector<std::string> names(const Depfile& depfile) {
    return std::vector<std::string>(depfile.dependencies.begin(), depfile.dependencies.end());
}

}  // namespace

TEST_F(Depfiles, DependenciesInOrderWithoutTheTargets) {
    struct Case {
        const char* about;
        std::string content;
        std::vector<std::string> dependencies;
    };
    // The targets of all rules are gathered before dependencies are filtered, so ./a.o in a second
    // rule is dropped as the a.o of the first. Three backslashes before a blank leave one and keep
    // the blank; two leave one and end the name.
    const Case cases[] = {
        // gcc 12: -MD -MP -Iinclude -c src/m.c -o m.o, in the run's directory.
        {"gcc -MP",
         "m.o: src/m.c /usr/include/stdc-predef.h /usr/include/stdio.h \\\n"
         " /usr/include/x86_64-linux-gnu/bits/floatn-common.h include/a.h \\\n"
         " src/../include/b.h\n"
         "/usr/include/stdc-predef.h:\n/usr/include/stdio.h:\n"
         "/usr/include/x86_64-linux-gnu/bits/floatn-common.h:\ninclude/a.h:\nsrc/../include/b.h:\n",
         {"src/m.c", "/usr/include/stdc-predef.h", "/usr/include/stdio.h",
          "/usr/include/x86_64-linux-gnu/bits/floatn-common.h", "include/a.h", "include/b.h"}},
        // clang 14: the same with -MT 'm.o m.d'; a blank line before each -MP rule.
        {"clang -MT",
         "m.o m.d: src/m.c /usr/include/stdio.h \\\n  include/a.h \\\n  src/../include/b.h\n\n"
         "/usr/include/stdio.h:\n\ninclude/a.h:\n\nsrc/../include/b.h:\n",
         {"src/m.c", "/usr/include/stdio.h", "include/a.h", "include/b.h"}},
        // gcc 12 with -MT 'a b$c' -MQ 'q$ q' and headers "sp ace.h", "h#$.h".
        {"escapes", "a b$c q$$\\ q: c.c sp\\ ace.h h\\#$$.h\nsp\\ ace.h:\nh\\#$$.h:\n", {"c.c", "sp ace.h", "h#$.h"}},
        {"absolute below the run",
         "m.o: src/m.c /run/include/a.h ./include/a.h /runs/b.h\n",
         {"src/m.c", "include/a.h", "/runs/b.h"}},
        {"rules of one target", "a.o: a.c x.h\na.o: x.h y.h\n", {"a.c", "x.h", "y.h"}},
        {"a target named as a dependency", "a.o a.d: a.c a.d\nb.o: ./a.o b.c\n", {"a.c", "b.c"}},
        {"CR LF", "a.o: a.c \\\r\n  b.h\r\nb.h:\r\n", {"a.c", "b.h"}},
        {"drive letters", "c:\\obj\\a.obj: c:\\src\\a.c C:/sdk/stdio.h\n", {"c:\\src\\a.c", "C:/sdk/stdio.h"}},
        {"backslashes before blanks",
         "a.o: one\\\\ two three\\\\\\ four tab\\\tin d\\ir\\\\x\n",
         {"one\\", "two", "three\\ four", "tab\tin", "d\\ir\\\\x"}},
        {"a lone dollar", "a.o: $x.h $\n", {"$x.h", "$"}},
        {"comments", "# made by a tool \\\n  still the comment\na.o: a.c # a.h\n", {"a.c"}},
        {"no line end at the end", "a.o: a.c\\", {"a.c"}},
        {"a colon without a blank", "a.o:a.c b.h", {"a.c", "b.h"}},
        {"only rules of -MP", "a.h:\nb.h:\n", {}},
        {"blanks only", " \t\r\n\n", {}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.about);
        Depfile depfile = parse_depfile(c.content, "/run");
        // The message is streamed only when the check fails, and problem is then not null.
        EXPECT_EQ(depfile.problem, nullptr) << depfile.problem;
        EXPECT_EQ(names(depfile), c.dependencies);
    }
}

TEST_F(Depfiles, MalformedTextIsAProblemWithItsLine) {
    struct Case {
        std::string content;
        const char* problem;
        int line;
    };
    const Case cases[] = {
        {"a.o: a.c\nb.c c.h\n", "no ':' after the targets", 2},
        {"a.o \\\n  a.c", "no ':' after the targets", 2},
        {"a.o: a.c\n: b.h\n", "no target before ':'", 2},
        {"a.o: a.c: b.h", "a second ':' in a rule", 1},
        {"a.o: c:x.h", "a second ':' in a rule", 1},
        {"a.o: a.c\n\nb.\0h\n"s, "a NUL byte", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        Depfile depfile = parse_depfile(c.content, "/run");
        EXPECT_STREQ(depfile.problem, c.problem);
        EXPECT_EQ(depfile.problem_line, c.line);
        // Dependencies are collected only once the whole text has parsed, so a good first rule
        // still yields none.
        EXPECT_TRUE(depfile.dependencies.empty());
    }
}
