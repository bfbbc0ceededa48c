/*
 * Hands command lines to scan_dependency_outputs as plain text and compares the depfiles and the
 * show_includes flag it answers. No compiler is started, as the scan goes by the words alone. Each
 * test walks a table, and SCOPED_TRACE puts the line being tried into a failure's message.
 */
#include "exec/dependency_outputs.h"

#include <string>
#include <vector>

#include "support/in_run.h"

using namespace tarvo;

namespace {

class DependencyOutputsScan : public tarvo_test::InRunTest {};

// The loop holds a member of the returned temporary, which keeps the whole result alive until the
// loop ends. The names become std::string so that they compare with the tables.
std::vector<std::string> depfiles_of(const char* line) {
    std::vector<std::string> names;
    for (const RunString& name : scan_dependency_outputs(line).depfiles) names.emplace_back(name);
    return names;
}

}  // namespace

TEST_F(DependencyOutputsScan, NamedDepfiles) {
    struct Case {
        const char* line;
        std::vector<std::string> depfiles;
    };
    // A later -MF replaces an earlier one, and a name given by both -MF and -Wp, is kept once. The
    // lone "gcc -MF" has neither a name nor a source to derive one from. In "-MD -c a.c" the first
    // word counts as the program, so -MD is not seen.
    const Case cases[] = {
        {"gcc -MD -MF deps/a.d -c a.c -o a.o", {"deps/a.d"}},
        {"gcc -MMD -MFdeps/a.d -c a.c", {"deps/a.d"}},
        {"gcc -M -MF all.d a.c b.c", {"all.d"}},
        {"gcc -MF first.d -MF last.d -MD -c a.c", {"last.d"}},
        {"gcc -c a.c -o out/a.o -Wp,-MD,.a.o.d", {".a.o.d"}},
        {"gcc -c a.c -Wp,-MMD,x.d,-MT,a.o", {"x.d"}},
        {"cc -MD -c a.c -MF \"dep dir/a.d\"", {"dep dir/a.d"}},
        {"gcc -MMD -MF a.d -Wp,-MD,a.d -c a.c", {"a.d"}},
        // The programs see no option where a quoted argument holds it.
        {"sh -c \"gcc -MD -MF a.d -c a.c\"", {}},
        {"gcc -DX=\"-MD -MF a.d\" -c a.c", {}},
        {"gcc -M a.c", {}},
        {"gcc -MF", {}},
        {"-MD -c a.c", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(depfiles_of(c.line), c.depfiles);
    }
}

// As gcc 12 and clang 14 name them, each run on these lines.
TEST_F(DependencyOutputsScan, DefaultNamesFollowTheOutputElseTheSources) {
    struct Case {
        const char* line;
        std::vector<std::string> depfiles;
    };
    // In "out/.hidden" the extension is the whole base name, which leaves "out/.d". The words
    // after -include, -MT and -I are skipped as arguments, so a.cpp is the only source of that
    // line.
    const Case cases[] = {
        {"gcc -MD -c a.c -o out/b.o", {"out/b.d"}},
        {"gcc -MD -c a.c -oout/joined.o", {"out/joined.d"}},
        {"gcc -MD -c a.c -o out/noext", {"out/noext.d"}},
        {"gcc -MD -c a.c -o dir.x/foo", {"dir.x/foo.d"}},
        {"gcc -MD -c a.c -o a.b.o", {"a.b.d"}},
        {"gcc -MD -c a.c -o out/.hidden", {"out/.d"}},
        {"gcc -MD -E a.c -o pre.i", {"pre.d"}},
        {"gcc -MD src/s.c -o prog", {"prog.d"}},
        {"gcc -MMD -c src/s.c", {"s.d"}},
        {"gcc -MD -S src/s.c", {"s.d"}},
        {"gcc -MD -c a.c b.c", {"a.d", "b.d"}},
        {"gcc -MD -c v.S w.s x.o", {"v.d"}},
        {"gcc -MD -c -include pre.c -MT t.c -I inc.c a.cpp", {"a.d"}},
        {"gcc -MD src/s.c", {"a-s.d"}},
        {"/usr/bin/clang -MD src/s.c", {"s.d"}},
        {"clang++ -MD -c src/s.cc", {"s.d"}},
        {"gcc -MD -c", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(depfiles_of(c.line), c.depfiles);
    }
}

TEST_F(DependencyOutputsScan, ShowIncludes) {
    struct Case {
        const char* line;
        bool show_includes;
    };
    // The option is matched in its exact letter case, as a word of its own and after the program's
    // word; the last three lines each miss one of these. The line with -MD also shows that it
    // yields no depfile beside -showIncludes.
    const Case cases[] = {
        {"cl /nologo /showIncludes /c a.c", true},
        {"cl -MD -showIncludes -c a.c", true},
        {"clang-cl -showIncludes -c a.c", true},
        {"clang-cl /showIncludes:user /c a.c", true},
        {"cl /showincludes /c a.c", false},
        {"cl \"/c /showIncludes\" a.c", false},
        {"/showIncludes", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        DependencyOutputs found = scan_dependency_outputs(c.line);
        EXPECT_EQ(found.show_includes, c.show_includes);
        EXPECT_TRUE(found.depfiles.empty());
    }
}
