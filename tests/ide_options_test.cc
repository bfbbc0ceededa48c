// The tarvo command's products for IDEs and tools, checked by the programs
// that read them: clangd reads the compilation database, Graphviz renders
// the graph, and the timeline and the lists are read back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/json_value.h"
#include "support/temp_dir.h"

using namespace tarvo_test;

namespace {

// The path goes into makefiles as plain text, and the timeline test expects a recorded command to
// start with this same string.
const std::string HELPER = TARVO_TEST_PROGRAM;

// The arguments come by value, so putting the program's path in front leaves the caller's list as
// it was; tests reuse their option lists and messages after the call.
CommandResult tarvo(std::vector<std::string> args) {
    args.insert(args.begin(), TARVO_CLI);
    return run_command(args);
}

// The program's path on PATH; the test fails without it (scripts/setup.sh
// installs what the tests need).
std::string program_on_path(const std::string& name) {
    // A string stream cannot be built from a null pointer, so an unset PATH counts as an empty
    // one: the loop then has no entries and control falls to the failure below.
    std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string dir; std::getline(path, dir, ':');) {
        std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    // ADD_FAILURE marks the test as failed but does not leave the function, so a path must still
    // be returned. The one below names a program that cannot start, and the caller's own check of
    // the status then fails too.
    ADD_FAILURE() << name << " is not installed: run scripts/setup.sh";
    return "/nonexistent/" + name;
}

// EXPECT is used because the ASSERT macros work only in functions that return void. After a failed
// parse the caller gets an empty value and goes on to its own checks.
Json parsed_file(const std::string& name) {
    std::optional<Json> json = parse_json(read_file(name));
    EXPECT_TRUE(json) << name << " is not JSON:\n" << read_file(name);
    return json ? *json : Json{};
}

// A timeline's events of one phase: "X" for the bars, "M" for the names.
std::vector<Json> trace_events(const Json& trace, const std::string& phase) {
    // The events keep the order they have in the file; the tests that compare whole lists of names
    // depend on that.
    std::vector<Json> events;
    for (const Json& e : trace["traceEvents"].array)
        if (e["ph"].text == phase) events.push_back(e);
    return events;
}

// The names a timeline gives its tracks: "process" for the process's, else
// the tid's, as "tid 0: job 1".
std::vector<std::string> track_names(const Json& trace) {
    std::vector<std::string> names;
    for (const Json& e : trace_events(trace, "M")) {
        EXPECT_EQ(e["pid"].number, 1);
        // An event with any other name becomes an "unknown ..." entry instead of being dropped, so
        // a comparison with the expected list fails and shows it. The cast makes the tid print as
        // a whole number, "tid 0".
        std::string track = e["name"].text == "process_name" ? "process"
                            : e["name"].text == "thread_name"
                                ? "tid " + std::to_string(static_cast<int>(e["tid"].number))
                                : "unknown " + e["name"].text;
        names.push_back(track + ": " + e["args"]["name"].text);
    }
    return names;
}

// A small C project: an inference rule for most objects, an explicit rule
// behind ccache for one, -D and -I flags, a quoted word, and a goal that
// reaches an object a second time.
void write_c_project() {
    // The rule for util.o names the header before the source, so a reader that took the first
    // dependency as the compiled file would pick include/util.h. The quotes around -DWORDS=a b
    // must survive macro expansion and still make one word in the database.
    write_file("makefile",
               "CFLAGS = -DGREETING=42 -Iinclude \"-DWORDS=a b\"\n"
               "all: app again\n"
               "app: main.o util.o\n"
               "\tcc -o app main.o util.o\n"
               "again: main.o\n"
               "\techo again\n"
               ".c.o:\n"
               "\tcc $(CFLAGS) -c $< -o $@\n"
               "util.o: include/util.h util.c\n"
               "\tccache gcc $(CFLAGS) -DUTIL -c util.c -o util.o\n");
    // Neither GREETING nor the place of util.h is known without the makefile's CFLAGS, so this
    // file compiles only if both flags reach the compiler.
    write_file("main.c", "#include \"util.h\"\nint main(void) { return GREETING + util(); }\n");
    // UTIL is defined by the explicit rule alone. If the entry for util.c were taken from the
    // inference rule, the #error would make clangd's check fail.
    write_file("util.c", "#include \"util.h\"\n#ifndef UTIL\n#error no UTIL\n#endif\nint util(void) { return 1; }\n");
    ::mkdir("include", 0755);
    write_file("include/util.h", "int util(void);\n");
}

}  // namespace

// The test has two halves in one directory: first the small C project, then a makefile for three
// other compilers whose database replaces the first. In both, clangd itself judges whether the
// recorded flags are enough to compile the sources.
TEST(IdeOptions, CompdbGivesClangdTheMakefilesFlagsForEachObjectOnce) {
    TempDir dir;
    write_c_project();
    CommandResult r = tarvo({"--compdb"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    Json db = parsed_file("compile_commands.json");
    ASSERT_EQ(db.kind, Json::ARRAY);
    ASSERT_EQ(db.array.size(), 2u);  // main.o once, though reached twice; no link line
    // Entries come in the order in which the goal reaches the objects: all leads to app, and app
    // to main.o and then util.o.
    const Json& main_o = db.array[0];
    EXPECT_EQ(main_o["directory"].text, dir.path());
    EXPECT_EQ(main_o["file"].text, "main.c");
    EXPECT_EQ(main_o["output"].text, "main.o");
    std::vector<std::string> arguments;
    for (const Json& a : main_o["arguments"].array) arguments.push_back(a.text);
    // The words are compared as the shell would pass them on: the quotes are gone and "-DWORDS=a
    // b" is a single argument with a space in it.
    EXPECT_EQ(arguments, (std::vector<std::string>{"cc", "-DGREETING=42", "-Iinclude", "-DWORDS=a b", "-c",
                                                   "main.c", "-o", "main.o"}));
    EXPECT_EQ(db.array[1]["file"].text, "util.c");  // the dependency named on the line, not the header
    EXPECT_EQ(db.array[1]["arguments"].array[0].text, "gcc");  // ccache in front is not the compiler
    EXPECT_FALSE(file_exists("main.o"));                       // nothing ran

    std::string clangd = program_on_path("clangd");
    for (const char* source : {"main.c", "util.c"}) {
        SCOPED_TRACE(source);
        // With --check clangd parses one file, logs to standard error and exits instead of waiting
        // for an editor, so its status and log can be tested.
        CommandResult check = run_command({clangd, std::string("--check=") + source,
                                           "--compile-commands-dir=" + dir.path()});
        EXPECT_EQ(check.status, 0) << check.err;
        // clangd falls back to a guessed command when it finds no entry, and a simple file might
        // pass even so. This log line proves that the database was used. The ASSERT is needed
        // because substr throws when its start is npos.
        std::size_t from_db = check.err.find("Compile command from CDB is:");
        ASSERT_NE(from_db, std::string::npos) << check.err;
        std::string line = check.err.substr(from_db, check.err.find('\n', from_db) - from_db);
        EXPECT_NE(line.find("-DGREETING=42"), std::string::npos) << line;
        EXPECT_NE(line.find("-Iinclude"), std::string::npos) << line;
    }

    // The dialect's compilers: a cl-style name clangd does not read as cl,
    // Borland's memory model, Watcom's -i= and -d. The header is found
    // through the include directory and DEFD is defined.
    write_file("dialect.mk",
               "all: i.obj b.obj w.obj\n"
               "i.obj: i.c\n\ticc /c /Iinc /DDEFD=1 /Foi.obj i.c\n"
               "b.obj: b.c\n\tbcc -ml -w-par -O2 -c -Iinc -DDEFD=1 b.c\n"
               "w.obj: w.c\n\twcc386 -zq -mf -w4 -otexan -i=inc -dDEFD=1 w.c\n");
    ::mkdir("inc", 0755);
    // FOUND expands to DEFD, which ties the two flags together. Without the include directory the
    // header is missing; without the define, DEFD counts as 0 in the #if, 0 != 1 holds and the
    // #error fires.
    write_file("inc/defd.h", "#define FOUND DEFD\n");
    for (const char* source : {"i.c", "b.c", "w.c"})
        write_file(source, "#include \"defd.h\"\n#if FOUND != 1\n#error DEFD is not 1\n#endif\n");
    // This run writes over the compile_commands.json of the first half, so the checks that follow
    // read the new entries.
    r = tarvo({"--compdb", "-f", "dialect.mk"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(parsed_file("compile_commands.json").array.size(), 3u) << read_file("compile_commands.json");
    for (const char* source : {"i.c", "b.c", "w.c"}) {
        SCOPED_TRACE(source);
        CommandResult check = run_command({clangd, std::string("--check=") + source,
                                           "--compile-commands-dir=" + dir.path()});
        EXPECT_EQ(check.status, 0) << check.err;
        // The log must also say that the checks ran to their end without errors, so the exit
        // status is not the sole evidence.
        EXPECT_NE(check.err.find("All checks completed, 0 errors"), std::string::npos) << check.err;
    }
}

// Each case: the options, the command line of a.obj's rule (a.c its
// dependency), and the entry's arguments ("" for no entry).
TEST(IdeOptions, CompdbKnowsTheDialectsCompilersAndTheSwitchesClangdTakes) {
    struct Case {
        std::vector<std::string> options;
        const char* line;
        const char* arguments;
    };
    // The rows pin how a line is rewritten. cl-style lines stay as they are, but icc gains
    // --driver-mode=cl. For Borland and Watcom the memory model, warning and output switches go,
    // and lists are split: -Iinc;lib gives -Iinc -Ilib, and -DX;Y=2 gives -DX -DY=2. Watcom's -dX
    // becomes -DX, while -d2 and -db are dropped, being no macro definitions. A bare -D of ztc
    // becomes -DDEBUG=1. A line that links gives no entry.
    const std::vector<Case> cases = {
        {{}, "cl /c /Iinc /I lib /DX=1 /Foa.obj a.c", "cl /c /Iinc /I lib /DX=1 /Foa.obj a.c"},
        {{}, "CL.EXE -c -Iinc a.c", "CL.EXE -c -Iinc a.c"},
        {{}, "clang-cl /c a.c", "clang-cl /c a.c"},
        {{}, "qcl /AL /c a.c", "qcl /AL /c a.c"},
        {{}, "icc /c /Iinc a.c", "icc --driver-mode=cl /c /Iinc a.c"},
        {{}, "cl /Fea.exe a.c", ""},  // no /c: a link
        {{}, "bcc -ml -w-par -w -O2 -Od -v -c -Iinc;lib -DX;Y=2 -UZ -oa.obj a.c",
         "bcc -c -Iinc -Ilib -DX -DY=2 -UZ a.c"},
        {{}, "bcc32 -tW -c -DX a.c", "bcc32 -c -DX a.c"},
        {{}, "tcc -ms -c -Iinc a.c", "tcc -c -Iinc a.c"},
        {{}, "bcc -ml a.c", ""},
        {{}, "wcl386 -zq -bt=nt -w4 -otexan -mf -i=inc;h -dX -dY=2 -d2 -db -fo=a.obj -c a.c",
         "wcl386 -Iinc -Ih -DX -DY=2 -c a.c"},
        {{}, "wcl /c /ml /iinc a.c", "wcl -c -Iinc a.c"},
        {{}, "wcl a.c", ""},
        {{}, "wcc /zq /ml /iinc /dX /uY a.c", "wcc -Iinc -DX -UY a.c"},  // wcc only compiles
        {{}, "wcc386 -i=inc a.c", "wcc386 -Iinc a.c"},
        {{}, "ztc -ml -o+space -w -c -Iinc -D -DX=1 a.c", "ztc -c -Iinc -DDEBUG=1 -DX=1 a.c"},
        {{}, "dmc -mn -o -c -Iinc;lib a.c", "dmc -c -Iinc -Ilib a.c"},
        {{}, "sc -c -DX -mx a.c", "sc -c -DX a.c"},
        {{}, "cc -c {a.c } -o a.obj", "cc -c a.c -o a.obj"},
        {{"--compdb-compiler=clx:cl"}, "clx /c /Iinc a.c", "clx --driver-mode=cl /c /Iinc a.c"},
        {{"--compdb-compiler=mycl:cl"}, "mycl /c a.c", "mycl /c a.c"},
        {{"--compdb-compiler=icc:gcc"}, "icc -O2 -c a.c", "icc -O2 -c a.c"},
        {{"--compdb-compiler=xcc:gcc"}, "xcc -ml -c a.c", "xcc -ml -c a.c"},
        {{"--compdb-compiler=bcc"}, "bcc -ml -c a.c", "bcc -c a.c"},  // a known name keeps its style
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A new directory for each case keeps a database left by an earlier one from being read as
        // this case's result.
        TempDir dir;
        write_file("makefile", std::string("a.obj: a.c\n\t") + c.line + "\n");
        write_file("a.c", "");
        std::vector<std::string> options = c.options;
        options.push_back("--compdb");
        CommandResult r = tarvo(options);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string arguments;
        // The arguments of whatever entries there are run together into one string. No entry
        // leaves it empty, which matches "", and a second entry for the same file would make it
        // too long to match. The file must be valid JSON even when it holds no entry.
        for (const Json& e : parsed_file("compile_commands.json").array) {
            EXPECT_EQ(e["file"].text, "a.c");
            for (const Json& a : e["arguments"].array) arguments += (arguments.empty() ? "" : " ") + a.text;
        }
        EXPECT_EQ(arguments, c.arguments);
    }
}

// Borland's batch form: the inference rule's {$< } expands to {a.c }.
TEST(IdeOptions, CompdbTakesTheFileInBracesAsAPlainWord) {
    TempDir dir;
    write_file("makefile", "all: a.obj\n.c.obj:\n\tbcc32 -c {$< }\n");
    write_file("a.c", "");
    // The dry run first shows that expansion leaves the braces in the command line, so it is the
    // database step that has to remove them.
    ASSERT_EQ(tarvo({"-n"}).out, "bcc32 -c {a.c }\n");
    CommandResult r = tarvo({"--compdb"});
    ASSERT_EQ(r.status, 0) << r.err;
    Json db = parsed_file("compile_commands.json");
    ASSERT_EQ(db.array.size(), 1u);
    std::vector<std::string> arguments;
    for (const Json& a : db.array[0]["arguments"].array) arguments.push_back(a.text);
    EXPECT_EQ(arguments, (std::vector<std::string>{"bcc32", "-c", "a.c"}));
    EXPECT_EQ(db.array[0]["file"].text, "a.c");
}

// The same project is shown in two ways: -n prints the bare commands, while --preview puts each
// target's name above its commands. The exact texts keep the one format from leaking into the
// other.
TEST(IdeOptions, PreviewShowsThePlanAboveWhatWouldBeMadeAndDryRunStaysAsItWas) {
    TempDir dir;
    write_c_project();
    CommandResult dry = tarvo({"-n", "app"});
    // The dry run prints the two compile commands and no link line for app; the preview below does
    // list app with its command.
    EXPECT_EQ(dry.out,
              "cc -DGREETING=42 -Iinclude \"-DWORDS=a b\" -c main.c -o main.o\n"
              "ccache gcc -DGREETING=42 -Iinclude \"-DWORDS=a b\" -DUTIL -c util.c -o util.o\n");
    CommandResult plan = tarvo({"--preview"});
    ASSERT_EQ(plan.status, 0) << plan.err;
    EXPECT_EQ(plan.out,
              "main.o:\n\tcc -DGREETING=42 -Iinclude \"-DWORDS=a b\" -c main.c -o main.o\n"
              "util.o:\n\tccache gcc -DGREETING=42 -Iinclude \"-DWORDS=a b\" -DUTIL -c util.c -o util.o\n"
              "app:\n\tcc -o app main.o util.o\n"
              "again:\n\techo again\n");
    EXPECT_FALSE(file_exists("main.o"));
    // The macro reference is never closed, so the makefile cannot be read. Standard output must
    // then stay empty, so that a tool reading the plan never sees half of one.
    write_file("makefile", "all:\n\techo $(\n");
    CommandResult bad = tarvo({"--preview"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
}

TEST(IdeOptions, GraphRendersWithGraphvizWithEveryTargetAsANode) {
    TempDir dir;
    write_file("makefile",
               "app: src\\x.obj lib\\q.obj\n"
               "\tlink\n"
               ".c.obj:\n"
               "\tcc -c $<\n"
               "lib\\q.obj:\n"
               "\tcc q\n");
    ::mkdir("src\\x", 0755);
    write_file("src\\x.c", "");
    CommandResult r = tarvo({"--graph"});
    ASSERT_EQ(r.status, 0) << r.err;
    write_file("graph.dot", r.out);
    // DOT reads a backslash in a quoted name as an escape, so it must be doubled in the output:
    // the name src\x.obj appears there as "src\\x.obj". The arrow runs from the target to what it
    // depends on.
    EXPECT_NE(r.out.find("\"src\\\\x.obj\" -> \"src\\\\x.c\" [style=dashed, label=\"inferred\"]"),
              std::string::npos)
        << r.out;
    CommandResult svg = run_command({program_on_path("dot"), "-Tsvg", "graph.dot"});
    ASSERT_EQ(svg.status, 0) << svg.err;
    // Each node is a group whose text is the name as the makefile spells it.
    std::vector<std::string> labels;
    // From each node's class attribute the search goes on to the next text element and past the
    // end of its opening tag; the label is what lies between there and the closing tag. The step
    // of one in the loop header keeps the same node from being found again.
    for (std::size_t at = 0; (at = svg.out.find("class=\"node\"", at)) != std::string::npos; ++at) {
        std::size_t open = svg.out.find('>', svg.out.find("<text", at)) + 1;
        labels.push_back(svg.out.substr(open, svg.out.find("</text>", open) - open));
    }
    // The nodes stand in the order of the plan, dependencies before what needs them: the source
    // x.c, its object, the other object, and app last.
    EXPECT_EQ(labels, (std::vector<std::string>{"src\\x.c", "src\\x.obj", "lib\\q.obj", "app"}));
    // Out of date: everything made (the whole plan), not the existing source.
    std::size_t source = svg.out.find(">src\\x.c</text>");
    // The search steps back from the label to the start of its own node, so that the text up to
    // the closing tag of the group holds this node's colour and no other's.
    source = svg.out.rfind("class=\"node\"", source);
    EXPECT_EQ(svg.out.substr(source, svg.out.find("</g>", source) - source).find("#f4c7c3"), std::string::npos);
    std::size_t app = svg.out.find("<title>app</title>");
    ASSERT_NE(app, std::string::npos);
    EXPECT_NE(svg.out.substr(app, svg.out.find("</g>", app) - app).find("#f4c7c3"), std::string::npos);
}

TEST(IdeOptions, GraphOfATreeUpToDateIsTheGraphAlone) {
    TempDir dir;
    write_file("makefile", "out.txt: in.txt\n\techo made > out.txt\n");
    write_file("in.txt", "");
    write_file("out.txt", "");
    // The times are set by hand because two files written in quick succession may get the same
    // one. With 1000 for the source and 2000 for the target, out.txt is plainly up to date.
    set_mtime("in.txt", 1000);
    set_mtime("out.txt", 2000);
    CommandResult r = tarvo({"--graph"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The whole output is compared, since a message such as "Target 'out.txt' is up to date",
    // which -n prints on standard output, would make the graph unreadable for Graphviz.
    EXPECT_EQ(r.out,
              "digraph build {\n"
              "  rankdir=LR;\n"
              "  node [shape=box, style=filled, fillcolor=\"#ffffff\", fontname=\"Helvetica\"];\n"
              "  \"in.txt\" [label=\"in.txt\"];\n"
              "  \"out.txt\" [label=\"out.txt\"];\n"
              "  \"out.txt\" -> \"in.txt\";\n"
              "}\n");
    // What a switch asks for still shows.
    CommandResult listed = tarvo({"--graph", "-l"});
    // The listing of -l goes to standard error, so the graph on standard output is the same with
    // it as without it.
    EXPECT_EQ(listed.err, "out.txt: in.txt\n\techo made > out.txt\n");
    EXPECT_EQ(listed.out, r.out);
}

// The header reaches the graph from the build log: the makefile names it
// nowhere.
TEST(IdeOptions, GraphDrawsARecordedDependencyThatMakesItsTargetOutOfDateDashed) {
    TempDir dir;
    write_file("makefile", "out.txt: in.txt\n\tsh dep.sh -MF out.d\n\tcp in.txt out.txt\n");
    // The script ignores its arguments and writes out.d under a fixed name. It stands in for a
    // compiler that reports the headers it read, here head.h.
    write_file("dep.sh", "echo 'out.txt: in.txt head.h' > out.d\n");
    write_file("in.txt", "");
    write_file("head.h", "");
    set_mtime("in.txt", 1000);
    set_mtime("head.h", 1000);
    // A real build has to come first, because the dependency on head.h is known only after the
    // commands have run.
    ASSERT_EQ(tarvo({}).status, 0);
    struct stat made;
    ASSERT_EQ(::stat("out.txt", &made), 0);
    // The header is made one nanosecond newer than the target just built, while in.txt stays at
    // 1000. So the header alone can make out.txt out of date, and times compared in whole seconds
    // would miss it.
    set_mtime("head.h", made.st_mtim.tv_sec, made.st_mtim.tv_nsec + 1);
    CommandResult r = tarvo({"--graph"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("  \"out.txt\" [label=\"out.txt\", fillcolor=\"#f4c7c3\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  \"out.txt\" -> \"in.txt\";\n"
                         "  \"out.txt\" -> \"head.h\" [style=dashed, label=\"recorded\"];\n"),
              std::string::npos)
        << r.out;
}

TEST(IdeOptions, TraceHoldsEachCommandWithinItsTargetAlsoWhenTheBuildFails) {
    TempDir dir;
    // The goals run in the order one, two, all, and the failing one comes last so that finished
    // targets are in the timeline as well. The doubled backslash and the quotes in the second
    // command test the escaping in the JSON.
    write_file("makefile",
               "all:\n"
               "\t" + HELPER + " exit 4\n"
               "one:\n"
               "\t" + HELPER + " sleep 20\n"
               "\t" + HELPER + " out \"a\\\\b\" sleep 5\n"
               "two:\n"
               "\t" + HELPER + " sleep 5\n");
    // The old content is not JSON, so the parse below succeeds only if the file was replaced.
    write_file("trace.json", "old");
    CommandResult r = tarvo({"--trace=trace.json", "one", "two", "all"});
    EXPECT_EQ(r.status, 4) << r.err;
    Json trace = parsed_file("trace.json");
    EXPECT_EQ(track_names(trace), (std::vector<std::string>{"process: tarvo", "tid 0: job 1"}));
    const std::vector<Json> events = trace_events(trace, "X");
    // The two extra events are the names of the process and of its one track. The sum shows that
    // the file has no events of any other kind.
    EXPECT_EQ(events.size() + 2, trace["traceEvents"].array.size());
    std::vector<std::string> names;
    for (const Json& e : events) {
        EXPECT_EQ(e["tid"].number, 0);
        names.push_back(e["cat"].text + " " + e["args"]["target"].text + " " +
                        std::to_string(static_cast<int>(e["args"]["status"].number)));
        if (e["cat"].text != "command") continue;
        // Its target's event lies around it.
        bool within = false;
        // Containment needs both ends: the target starts no later than the command, and the
        // command's start plus its duration is no later than the target's. A command whose target
        // has no event leaves the flag false.
        for (const Json& t : events)
            if (t["cat"].text == "target" && t["name"].text == e["args"]["target"].text)
                within = t["ts"].number <= e["ts"].number &&
                         e["ts"].number + e["dur"].number <= t["ts"].number + t["dur"].number;
        EXPECT_TRUE(within) << e["name"].text;
    }
    // Events stand in the order in which they end, so a target follows its commands. The failed
    // command and its target both carry the status 4.
    EXPECT_EQ(names, (std::vector<std::string>{"command one 0", "command one 0", "target one 0", "command two 0",
                                               "target two 0", "command all 4", "target all 4"}));
    // After parsing, the text is the makefile's command as it was written, with both backslashes
    // and the quotes.
    EXPECT_EQ(events[1]["args"]["command"].text, HELPER + " out \"a\\\\b\" sleep 5");
}

TEST(IdeOptions, TraceIsWrittenWhenCtrlCCancelsTheBuild) {
    TempDir dir;
    write_file("makefile", "all: first second\nfirst:\n\tsh -c \"sleep 1\"\nsecond:\n\techo second\n");
    Command command({TARVO_CLI, "--trace=trace.json"});
    // The signal may be sent only once the command has been announced; sent earlier, it could end
    // the program before there was anything to record.
    ASSERT_TRUE(command.wait_for_output("sh -c", 20)) << command.output_so_far();
    command.send(SIGINT);
    CommandResult r = command.wait();
    EXPECT_NE(r.status, 0);
    ASSERT_TRUE(file_exists("trace.json")) << r.out << r.err;
    Json trace = parsed_file("trace.json");
    // A status of 143 is 128 + 15, the shell's way of writing an end by SIGTERM: the command got
    // that signal although tarvo itself got SIGINT. The target second has no event, because it was
    // never started.
    std::vector<std::string> names;
    for (const Json& e : trace_events(trace, "X"))
        names.push_back(e["cat"].text + " " + e["args"]["target"].text + " " +
                        std::to_string(static_cast<int>(e["args"]["status"].number)));
    // The program was stopped at once: its status is the signal's.
    EXPECT_EQ(names, (std::vector<std::string>{"command first 143", "target first 143"}));
}

TEST(IdeOptions, AnOutputFileThatCannotBeWrittenIsAnErrorBeforeAnythingRuns) {
    struct Case {
        std::string option;
        std::string file;
        int failure;  // errno
    };
    // Each row fails for a reason of its own: a missing directory, a file without write
    // permission, a directory in the file's place, and the fixed output name of --compdb. The
    // message must give the system's text for exactly that error.
    std::vector<Case> cases = {
        {"--trace=no/such/dir/trace.json", "no/such/dir/trace.json", ENOENT},
        {"--trace=kept.json", "kept.json", EACCES},
        {"--trace=adir", "adir", EISDIR},
        {"--compdb", "compile_commands.json", EACCES},
    };
    // Root writes in a directory without write permission all the same.
    if (::geteuid() != 0) cases.push_back({"--trace=locked/trace.json", "locked/trace.json", EACCES});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        TempDir dir;
        write_file("makefile", "all:\n\ttouch made\n");
        // Read-only for its owner, or for root: none of the write bits.
        write_file("kept.json", "kept");
        ::chmod("kept.json", 0444);
        write_file("compile_commands.json", "kept");
        ::chmod("compile_commands.json", 0444);
        ::mkdir("adir", 0755);
        ::mkdir("locked", 0555);
        CommandResult r = tarvo({c.option});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "tarvo: error: can't write '" + c.file + "': " + std::strerror(c.failure) + "\n");
        // The file made would exist if the rule had run, so its absence shows that the output is
        // checked before the first command.
        EXPECT_FALSE(file_exists("made"));
        EXPECT_EQ(read_file("kept.json"), "kept");
        EXPECT_EQ(read_file("compile_commands.json"), "kept");
        ::chmod("locked", 0755);
    }
    // A file that may be written stays as it was while it is checked: a
    // build that ends before its first visit writes no timeline.
    TempDir dir;
    // The trace file can be written here, so the check passes and the run fails afterwards, on the
    // unclosed macro reference. This tells a check that leaves the file alone from one that
    // empties it.
    write_file("makefile", "all:\n\techo $(\n");
    write_file("trace.json", "kept");
    CommandResult r = tarvo({"--trace=trace.json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file("trace.json"), "kept");
    CommandResult listing = run_command({"/bin/ls", "-A"});
    EXPECT_EQ(listing.out.find(".tmp."), std::string::npos) << listing.out;  // no temporary file left
}

TEST(IdeOptions, TargetsListsRuleTargetsWithTheirPositions) {
    TempDir dir;
    write_file("makefile", "all: a.obj\n\techo all\ninclude more.mk\n.DEFAULT:\n\techo d\n.c.obj:\n\tcc $<\n");
    write_file("more.mk", "a.obj: a.h\n\nlib:\n\techo lib\n");
    CommandResult r = tarvo({"--targets"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "all\tmakefile:1\na.obj\tmore.mk:1\nlib\tmore.mk:3\n.DEFAULT\tmakefile:4\n.c.obj\tmakefile:6\n");
    EXPECT_EQ(tarvo({"--targets", "-f", "more.mk"}).out, "a.obj\tmore.mk:1\nlib\tmore.mk:3\n");
}

TEST(IdeOptions, MisusedOptionsAreClearErrors) {
    TempDir dir;
    write_file("makefile", "all:\n\techo all\n");
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--preview", "--graph"}, "tarvo: --preview and --graph cannot be used together"},
        {{"--compdb", "--trace=x.json"}, "tarvo: --compdb and --trace cannot be used together"},
        {{"--trace="}, "tarvo: --trace needs a file name: --trace=FILE"},
        {{"--compdb-compiler="}, "tarvo: --compdb-compiler needs a program name"},
        {{"--compdb-compiler=:cl"}, "tarvo: --compdb-compiler needs a program name"},
        {{"--compdb-compiler=clx:pascal"},
         "tarvo: --compdb-compiler=clx:pascal: the style is cl or gcc, not 'pascal'"},
    };
    for (const auto& [options, message] : cases) {
        CommandResult r = tarvo(options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // Only the start of the output is compared, so further text may follow the message.
        EXPECT_EQ(r.err.rfind(message, 0), 0u) << r.err;
    }
    EXPECT_FALSE(file_exists("x.json"));
}

TEST(IdeOptions, BashCompletionOffersHostOptionsSwitchesAndTheMakefilesTargets) {
    TempDir dir;
    // a.obj has no rule here, and .DEFAULT and .c.obj are not goals to ask for, so completing "a"
    // must offer just all and alpha.
    write_file("makefile", "all: a.obj\n\techo all\nalpha:\n\techo a\n.c.obj:\n\tcc $<\n.DEFAULT:\n\techo d\n");
    write_file("more.mk", "lib:\n\techo lib\nlink:\n\techo link\n");
    ::mkdir("sub", 0755);
    write_file("sub/makefile", "subtarget:\n\techo sub\n");
    const std::string script = std::string(TARVO_SOURCE_DIR) + "/cli/tarvo-completion.bash";
    // Each case: the words typed, the last being completed; what bash offers.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--pr"}, "--private-stack --preview"},
        {{"--comp"}, "--compdb --compdb-compiler="},
        {{"--compdb-compiler", "=", "clx", ":", "cl", "--pre"}, "--preview"},  // bash splits at ":" too
        {{"-n", "--pr"}, ""},  // host options only in front
        {{"-"}, "-d -i -l -n -p -q -r -s -t -f -?"},
        {{"a"}, "all alpha"},
        {{"--graph", ""}, "all alpha"},
        {{"-j", "4", "--pre"}, "--preview"},
        {{"--jobs", "4", "--pre"}, "--preview"},
        {{"-j", "al"}, "all alpha"},
        {{"-f", "more.mk", "l"}, "lib link"},
        {{"-fmore.mk", "lin"}, "link"},
        {{"-f", "mo"}, "more.mk"},
        {{"--trace", "=", "mo"}, "more.mk"},
        {{"--dir"}, "--directory="},
        {{"-C", "s"}, "sub"},
        {{"--directory", "=", "s"}, "sub"},
        {{"-C", "sub", "s"}, "subtarget"},
        {{"all", "-Csub", "s"}, "subtarget"},
        {{"--directory", "=", "sub", "-n", "s"}, "subtarget"},
    };
    for (const auto& [typed, offered] : cases) {
        // The first element of COMP_WORDS is the program, so the word being completed has the
        // index typed.size(). For "--graph" and an empty word that is 2. The single quotes keep an
        // empty word as an element and shield characters such as "?" from the shell.
        std::string words = "'" + std::string(TARVO_CLI) + "'";
        for (const std::string& w : typed) words += " '" + w + "'";
        // No terminal is needed: the script sets the variables that bash would set and calls the
        // function itself. The output of complete -p comes first and proves that the function is
        // registered for tarvo; the offers follow on one line, joined by spaces.
        std::string program = "source '" + script + "' && complete -p tarvo && COMP_WORDS=(" + words +
                              ") && COMP_CWORD=" + std::to_string(typed.size()) +
                              " && _tarvo && echo \"${COMPREPLY[*]}\"";
        CommandResult r = run_command({program_on_path("bash"), "-c", program});
        SCOPED_TRACE(words);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "complete -F _tarvo tarvo\n" + offered + "\n");
    }
}

TEST(IdeOptions, AlwaysMakeRemakesWhatIsUpToDate) {
    TempDir dir;
    // The macro $? stands for the dependencies newer than the target, so what lands in out.txt
    // shows whether the option also makes in.txt count as newer.
    write_file("makefile", "out.txt: in.txt\n\techo $? > out.txt\n");
    write_file("in.txt", "");
    write_file("out.txt", "");
    // This run is the control: without the option nothing is to be done, so the remake below can
    // come only from --always-make.
    EXPECT_EQ(tarvo({"-n"}).out, "Target 'out.txt' is up to date\n");
    CommandResult r = tarvo({"--always-make", "--trace=trace.json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file("out.txt"), "in.txt\n");
    EXPECT_TRUE(parse_json(read_file("trace.json")));
}

TEST(IdeOptions, TraceGivesEachJobSlotATrackOfItsOwn) {
    TempDir dir;
    // Both commands sleep for 300 ms so that they overlap. If one ended before the other began, a
    // single slot could serve both and there would be no second track.
    write_file("makefile", "all: a b\na:\n\t" + HELPER + " sleep 300\nb:\n\t" + HELPER + " sleep 300\n");
    CommandResult r = tarvo({"-j", "2", "--trace=trace.json", "a", "b"});
    ASSERT_EQ(r.status, 0) << r.err;
    Json trace = parsed_file("trace.json");
    EXPECT_EQ(track_names(trace), (std::vector<std::string>{"process: tarvo", "tid 0: job 1", "tid 1: job 2"}));
    std::map<std::string, std::set<int>> tracks;  // target: the tids of its events
    for (const Json& e : trace_events(trace, "X"))
        tracks[e["args"]["target"].text].insert(static_cast<int>(e["tid"].number));
    // These checks must end the test when they fail, since reading the first element of an empty
    // set further down is undefined.
    ASSERT_EQ(tracks.size(), 2u);
    ASSERT_EQ(tracks["a"].size(), 1u);  // a target and its commands on one track
    ASSERT_EQ(tracks["b"].size(), 1u);
    // Which target gets which slot is not fixed, so the two tids are compared as a set: a on 0 and
    // b on 1 passes, and so does the reverse, but two targets on one track do not.
    EXPECT_EQ((std::set<int>{*tracks["a"].begin(), *tracks["b"].begin()}), (std::set<int>{0, 1}));
}
