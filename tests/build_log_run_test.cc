// The build log as a host sees it: runs whose options name a log remake
// what the makefile cannot see (headers the compiler reported, changed
// command lines, failed or cut-off commands, files changed behind the
// build's back) and nothing more. The compiler is a shell script that
// writes a depfile as gcc's -MMD -MF does, so no real compiler is needed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_host.h"

using namespace tarvo_test;

namespace {

// Copies the source and the headers its #include lines name into the
// object; a source holding FAIL leaves half an object and fails.
const char* const FAKE_COMPILER =
    "while [ $# -gt 0 ]; do case $1 in -MF) dep=$2; shift;; -c) src=$2; shift;; -o) out=$2; shift;; esac;"
    " shift; done\n"
    "if grep -q FAIL \"$src\"; then echo half > \"$out\"; exit 1; fi\n"
    "hdrs=$(sed -n 's/^#include \"\\(.*\\)\"$/\\1/p' \"$src\")\n"
    "cat \"$src\" $hdrs > \"$out\" || exit 1\n"
    "{ printf '%s: %s' \"$out\" \"$src\"; for h in $hdrs; do printf ' %s' \"$h\"; done; echo; } > \"$dep\"\n";

const char* const LINKER = "out=$1; shift; cat \"$@\" > \"$out\"\n";

const char* const MAKEFILE =
    "CC = sh cc.sh\n"
    "CFLAGS = -O1\n"
    "app: a.o b.o\n"
    "\tsh link.sh $@ $**\n"
    ".c.o:\n"
    "\t$(CC) $(CFLAGS) -MMD -MF $*.d -c $< -o $@\n";

void write_project() {
    write_file("cc.sh", FAKE_COMPILER);
    write_file("link.sh", LINKER);
    write_file("makefile", MAKEFILE);
    write_file("a.c", "a\n#include \"h.h\"\n");
    write_file("b.c", "b\n");
    write_file("h.h", "h1\n");
}

int jobs_of_suite() {
    const char* jobs = std::getenv("TARVO_TEST_JOBS");
    return jobs ? std::atoi(jobs) : 0;
}

// A run with the log ".log" (or log), recording its events.
int build(TestHost& host, std::vector<std::string> args = {}, int jobs = 0, const char* log = ".log") {
    TarvoRunOptions& options = host.record_events();
    options.build_log = log;
    options.jobs = jobs ? jobs : jobs_of_suite();
    return host.run(std::move(args));
}

// "target reason" of each target made, in order.
std::vector<std::string> made(const TestHost& host) {
    std::vector<std::string> list;
    for (const RecordedVisit& visit : host.visits)
        if (visit.made) list.push_back(visit.target + " " + std::to_string(visit.reason));
    return list;
}

std::vector<std::string> build_and_list(std::vector<std::string> args = {}, int jobs = 0) {
    TestHost host;
    int status = build(host, std::move(args), jobs);
    EXPECT_EQ(status, 0) << host.text();
    return made(host);
}

using Made = std::vector<std::string>;

}  // namespace

TEST(BuildLogRun, AHeaderTheCompilerReportedRemakesWhatReadIt) {
    TempDir dir;
    write_project();
    EXPECT_EQ(build_and_list(), (Made{"a.o 1", "b.o 1", "app 1"}));
    EXPECT_EQ(build_and_list(), Made{});
    touch_now("h.h");
    TestHost host;
    ASSERT_EQ(build(host), 0) << host.text();
    EXPECT_EQ(made(host), (Made{"a.o 6", "app 2"}));
    const RecordedVisit& object = host.visits[1];
    ASSERT_EQ(object.target, "a.o");
    EXPECT_EQ(object.recorded, "h.h");
    // The recorded dependency joins neither $** nor the visit's list.
    EXPECT_EQ(object.dependencies, "a.c ");
    EXPECT_EQ(object.newer, "a.c ");
    EXPECT_EQ(read_file("a.o"), "a\n#include \"h.h\"\nh1\n");
    EXPECT_EQ(build_and_list(), Made{});
}

// The header and its #include both go, the source's time put back as a
// checkout of an older version might: never "don't know how to make".
TEST(BuildLogRun, AHeaderDeletedWithItsIncludeRemakesTheObject) {
    TempDir dir;
    write_project();
    EXPECT_EQ(build_and_list(), (Made{"a.o 1", "b.o 1", "app 1"}));
    ::unlink("h.h");
    write_file("a.c", "a\n");
    set_mtime("a.c", 1000000000);
    EXPECT_EQ(build_and_list(), (Made{"a.o 6", "app 2"}));
    EXPECT_EQ(read_file("a.o"), "a\n");
    EXPECT_EQ(build_and_list(), Made{});
}

// Depfiles as compilers write them, copied in by the rule's first line: a
// blank escaped in a name, several targets (-MT), the -MP empty rules.
TEST(BuildLogRun, DepfileFormsAreRead) {
    struct Case {
        const char* what;
        const char* depfile;
        const char* header;
    };
    for (const Case& c : {Case{"escaped blank", "a.o: a.c my\\ h.h\n", "my h.h"},
                          Case{"-MT", "x.o a.o: a.c \\\n  sub/../k.h\n", "k.h"},
                          Case{"-MP", "a.o: a.c p.h\n\np.h:\n", "p.h"}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file("makefile", "a.o: a.c\n\tsh dep.sh -MF a.d\n\tsh link.sh a.o a.c\n");
        write_file("dep.sh", "cp a.d.in a.d\n");
        write_file("link.sh", LINKER);
        write_file("a.d.in", c.depfile);
        write_file("a.c", "a\n");
        write_file(c.header, "h\n");
        EXPECT_EQ(build_and_list(), Made{"a.o 1"});
        EXPECT_EQ(build_and_list(), Made{});
        touch_now(c.header);
        EXPECT_EQ(build_and_list(), Made{"a.o 6"});
    }
}

// A generated header the log names is made before what includes it, though
// this run's goal and the makefile's rule for the object name it nowhere.
TEST(BuildLogRun, AGeneratedHeaderIsMadeFirst) {
    TempDir dir;
    write_project();
    write_file("makefile", std::string(MAKEFILE) + "h.h: h.in\n\tsh link.sh h.h h.in\n");
    ::unlink("h.h");
    write_file("h.in", "gen1\n");
    EXPECT_EQ(build_and_list({"h.h", "app"}), (Made{"h.h 1", "a.o 1", "b.o 1", "app 1"}));
    write_file("h.in", "gen2\n");
    EXPECT_EQ(build_and_list({"app"}), (Made{"h.h 2", "a.o 6", "app 2"}));
    EXPECT_EQ(read_file("a.o"), "a\n#include \"h.h\"\ngen2\n");
}

TEST(BuildLogRun, CommandLinesThatExpandOtherwiseRemakeTheirTargets) {
    TempDir dir;
    write_project();
    EXPECT_EQ(build_and_list(), (Made{"a.o 1", "b.o 1", "app 1"}));
    EXPECT_EQ(build_and_list({"CFLAGS=-O2"}), (Made{"a.o 7", "b.o 7", "app 2"}));
    EXPECT_EQ(build_and_list({"CFLAGS=-O2"}), Made{});
    // A prefix that silences a line, or ignores its status, is no change.
    write_file("makefile", std::string(MAKEFILE).replace(std::string(MAKEFILE).find("\t$(CC)"), 1, "\t@-"));
    EXPECT_EQ(build_and_list({"CFLAGS=-O2"}), Made{});
}

// $? is signed as $**: an archive that takes only its newer members is not
// remade by that alone, but one whose flags change is, with every member.
TEST(BuildLogRun, AnArchiveOfItsNewerMembersIsNotRemadeForThem) {
    TempDir dir;
    write_project();
    write_file("ar.sh", "shift; out=$1; shift; for m in \"$@\"; do echo \"$m\" >> \"$out\"; done\n");
    write_file("makefile", std::string(MAKEFILE) + "ARFLAGS = rcs\nlib.a: a.o b.o\n\tsh ar.sh $(ARFLAGS) $@ $?\n");
    EXPECT_EQ(build_and_list({"lib.a"}), (Made{"a.o 1", "b.o 1", "lib.a 1"}));
    touch_now("b.c");
    EXPECT_EQ(build_and_list({"lib.a"}), (Made{"b.o 2", "lib.a 2"}));
    EXPECT_EQ(build_and_list({"lib.a"}), Made{});
    TestHost host;
    ASSERT_EQ(build(host, {"lib.a", "ARFLAGS=rc"}), 0) << host.text();
    EXPECT_EQ(made(host), Made{"lib.a 7"});
    EXPECT_EQ(host.commands.back().command, "sh ar.sh rc lib.a a.o b.o ");
}

// A compile that wrote half its object and failed leaves it newer than its
// source; the next run remakes it all the same, serially and with jobs.
TEST(BuildLogRun, AFailedCompilesHalfObjectIsRemade) {
    for (int jobs : {1, 3}) {
        SCOPED_TRACE(jobs);
        TempDir dir;
        write_project();
        write_file("a.c", "FAIL\n");
        TestHost failed;
        EXPECT_NE(build(failed, {}, jobs), 0);
        EXPECT_EQ(read_file("a.o"), "half\n");
        write_file("a.c", "a\n");
        set_mtime("a.c", 1000000000);
        TestHost host;
        ASSERT_EQ(build(host, {}, jobs), 0) << host.text();
        EXPECT_EQ(made(host).front(), "a.o 8");
        EXPECT_EQ(read_file("a.o"), "a\n");
        EXPECT_EQ(build_and_list({}, jobs), Made{});
    }
}

// A file its commands left, changed later outside the build.
TEST(BuildLogRun, AnObjectChangedOutsideTheBuildIsRemade) {
    TempDir dir;
    write_project();
    EXPECT_EQ(build_and_list(), (Made{"a.o 1", "b.o 1", "app 1"}));
    write_file("b.o", "edited\n");
    set_mtime("b.o", 2000000000);
    set_mtime("app", 2000000001);
    EXPECT_EQ(build_and_list(), (Made{"b.o 9", "app 9"}));
    EXPECT_EQ(read_file("b.o"), "b\n");
}

TEST(BuildLogRun, RunsThatOnlyShowOrAskLeaveTheLogAsItWas) {
    TempDir dir;
    write_project();
    EXPECT_EQ(build_and_list(), (Made{"a.o 1", "b.o 1", "app 1"}));
    touch_now("h.h");
    std::string before = read_file(".log");
    for (const char* option : {"-n", "-q"}) {
        TestHost host;
        build(host, {option});
        EXPECT_EQ(made(host).front(), "a.o 6") << option;
        EXPECT_EQ(read_file(".log"), before) << option;
    }
    ::unlink(".log");
    TestHost host;
    build(host, {"-n"});
    EXPECT_FALSE(file_exists(".log"));
}

TEST(BuildLogRun, TouchedTargetsAreUpToDateAfterwards) {
    TempDir dir;
    write_project();
    EXPECT_EQ(build_and_list(), (Made{"a.o 1", "b.o 1", "app 1"}));
    touch_now("h.h");
    TestHost touched;
    ASSERT_EQ(build(touched, {"-t"}), 0) << touched.text();
    EXPECT_EQ(made(touched), (Made{"a.o 6", "app 2"}));
    EXPECT_EQ(build_and_list(), Made{});
}

// A log whose end a crash cut at any byte, and a header changed since: every
// run ends well and leaves what a clean build leaves.
TEST(BuildLogRun, ALogCutAtEveryLengthNeverLeavesATargetStale) {
    TempDir dir;
    write_project();
    ASSERT_EQ(build_and_list(), (Made{"a.o 1", "b.o 1", "app 1"}));
    std::string log = read_file(".log");
    touch_now("h.h");
    write_file("h.h", "h2\n");
    struct stat_copy {
        std::string name, content;
        struct timespec time;
    };
    auto keep = [](const char* name) {
        struct stat facts;
        ::stat(name, &facts);
        return stat_copy{name, read_file(name), facts.st_mtim};
    };
    std::vector<stat_copy> kept{keep("a.o"), keep("b.o"), keep("app"), keep("a.d"), keep("b.d")};
    for (std::size_t length = 0; length <= log.size(); ++length) {
        SCOPED_TRACE(length);
        for (const stat_copy& file : kept) {
            write_file(file.name, file.content);
            set_mtime(file.name, file.time.tv_sec, file.time.tv_nsec);
        }
        write_file(".log", log.substr(0, length));
        TestHost host;
        ASSERT_EQ(build(host), 0) << host.text();
        ASSERT_EQ(read_file("a.o"), "a\n#include \"h.h\"\nh2\n");
        ASSERT_EQ(read_file("app"), "a\n#include \"h.h\"\nh2\nb\n");
    }
}

TEST(BuildLogRun, TwoRunsShareOneLogAtOnce) {
    TempDir dir;
    write_project();
    write_file("c.c", "c\n");
    int first = -1, second = -1;
    std::thread one([&] {
        TestHost host;
        first = build(host, {"app"});
    });
    std::thread two([&] {
        TestHost host;
        second = build(host, {"c.o"});
    });
    one.join();
    two.join();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(build_and_list({"app", "c.o"}), Made{});
}

// An up-to-date target's lines are signed from their text where they can
// be, and its made lines from their expansion: both must agree on lines of
// every shape, plain or not, or the second run would remake them.
TEST(BuildLogRun, LinesOfEveryShapeSignAlikeWhenMadeAndWhenUpToDate) {
    for (const char* line : {"sh say.sh $@ $** $? $*.x", "sh say.sh $@ $(SRC) $(EMPTY)",
                             "sh say.sh $@ $(NESTED) $$", "sh say.sh $@ $(SRC:.c=.c) $(@F)",
                             "sh say.sh $@ $(DOLLAR_NAME) $X a.c"}) {
        SCOPED_TRACE(line);
        TempDir dir;
        write_file("say.sh", "out=$1; shift; echo \"$@\" > \"$out\"\n");
        write_file("a.c", "a\n");
        write_file("makefile", std::string("SRC = a.c\nNESTED = $(SRC)\nDOLLAR_NAME = a$$b\nX = a.c\n"
                                           "a.o: a.c\n\t") + line + "\n");
        EXPECT_EQ(build_and_list(), Made{"a.o 1"});
        EXPECT_EQ(build_and_list(), Made{});
        bool reads_src = std::string(line).find("$(SRC)") != std::string::npos ||
                         std::string(line).find("$(NESTED)") != std::string::npos;
        EXPECT_EQ(build_and_list({"SRC=a.c "}), reads_src ? Made{"a.o 7"} : Made{});
    }
}

// A later target's commands that change an earlier target's file are part
// of the build: the next run finds the file as the log has it.
TEST(BuildLogRun, AFileChangedByALaterTargetsCommandsIsNotMadeAgain) {
    TempDir dir;
    write_file("src", "s\n");
    write_file("makefile", "all: a b\n\techo all > all\na: src\n\techo a > a\nb: a src\n\techo more >> a\n\techo b > b\n");
    EXPECT_EQ(build_and_list({"all"}), (Made{"a 1", "b 1", "all 1"}));
    EXPECT_EQ(build_and_list({"all"}), Made{});
    EXPECT_EQ(read_file("a"), "a\nmore\n");
}

// One inference rule's block serves many targets: each is signed with its
// own $@, $< and $* (a name with two dots keeps its first), and a name the
// makefile does not define signs as its value at each run.
TEST(BuildLogRun, TargetsSharingABlockAreSignedWithTheirOwnValues) {
    TempDir dir;
    write_file("say.sh", "out=$1; shift; echo \"$@\" > \"$out\"\n");
    for (const char* source : {"a.b.c", "c.c", "d.c"}) write_file(source, "x\n");
    write_file("makefile", ".SUFFIXES: .c .o\n.c.o:\n\tsh say.sh $@ $< $* $(LATER) $**\n"
                           "all: a.b.o c.o d.o\n\techo $** > all\na.b.o: a.b.c\nc.o: c.c\nd.o: d.c\n");
    EXPECT_EQ(build_and_list({"all"}), (Made{"a.b.o 1", "c.o 1", "d.o 1", "all 1"}));
    EXPECT_EQ(read_file("a.b.o"), "a.b.c a.b a.b.c\n");
    EXPECT_EQ(build_and_list({"all"}), Made{});
    EXPECT_EQ(build_and_list({"all", "LATER=1"}), (Made{"a.b.o 7", "c.o 7", "d.o 7", "all 2"}));
    EXPECT_EQ(build_and_list({"all", "LATER=1"}), Made{});
}

// /showIncludes: the compiler's note lines name what it read; they are
// taken out of its output, and a compiler in another language names its
// own prefix in SHOWINCLUDES_PREFIX. Serially and with jobs.
TEST(BuildLogRun, ShowIncludesNotesAreRecordedAndNotShown) {
    struct Case {
        const char* prefix_macro;
        const char* prefix;
        int jobs;
    };
    for (const Case& c : {Case{"", "Note: including file:", 1}, Case{"", "Note: including file:", 3},
                          Case{"SHOWINCLUDES_PREFIX = Hinweis: Einlesen der Datei:\n", "Hinweis: Einlesen der Datei:", 1}}) {
        SCOPED_TRACE(std::string(c.prefix) + " -j" + std::to_string(c.jobs));
        TempDir dir;
        write_file("cl.sh", std::string("src=$2; out=$3; echo compiling $src\n"
                                        "for h in $(sed -n 's/^#include \"\\(.*\\)\"$/\\1/p' \"$src\"); do"
                                        " echo \"") + c.prefix + "   $h\"; done\necho done\ncat \"$src\" > \"$out\"\n");
        write_file("makefile", std::string(c.prefix_macro) + "a.o: a.c\n\t@sh cl.sh /showIncludes a.c a.o\n");
        write_file("a.c", "a\n#include \"h.h\"\n");
        write_file("h.h", "h\n");
        TestHost first;
        ASSERT_EQ(build(first, {}, c.jobs), 0) << first.text();
        EXPECT_EQ(first.text(), "compiling a.c\ndone\n");
        EXPECT_EQ(build_and_list({}, c.jobs), Made{});
        touch_now("h.h");
        EXPECT_EQ(build_and_list({}, c.jobs), Made{"a.o 6"});
    }
}

// A depfile that names the target's own dependent would close a cycle: the
// recorded dependency is left out, with a -d line, and the build goes on.
TEST(BuildLogRun, ARecordedDependencyThatWouldCloseACycleIsLeftOut) {
    for (int jobs : {1, 3}) {
        SCOPED_TRACE(jobs);
        TempDir dir;
        write_file("link.sh", LINKER);
        write_file("makefile", "app: a.o\n\tsh link.sh app a.o\na.o: a.c\n\tsh dep.sh -MF a.d\n\tsh link.sh a.o a.c\n");
        write_file("dep.sh", "echo 'a.o: a.c app' > a.d\n");
        write_file("a.c", "a\n");
        EXPECT_EQ(build_and_list({}, jobs), (Made{"a.o 1", "app 1"}));
        EXPECT_EQ(build_and_list({}, jobs), Made{});
        TestHost host;
        EXPECT_EQ(build(host, {"-d"}, jobs), 0) << host.text();
        EXPECT_NE(host.text().find("recorded dependency 'app' of 'a.o' left out: it would close a cycle\n"),
                  std::string::npos)
            << host.text();
        // Reached from below, through the declared edge from app to a.o.
        TestHost direct;
        EXPECT_EQ(build(direct, {"a.o"}, jobs), 0) << direct.text();
    }
}

namespace {

// The files a build left, to put back as they were before each of a
// test's runs.
struct KeptFile {
    std::string name, content;
    struct timespec time;
};

std::vector<KeptFile> keep_files(std::initializer_list<const char*> names) {
    std::vector<KeptFile> kept;
    for (const char* name : names) {
        struct stat facts;
        ::stat(name, &facts);
        kept.push_back(KeptFile{name, read_file(name), facts.st_mtim});
    }
    return kept;
}

void put_back(const std::vector<KeptFile>& kept) {
    for (const KeptFile& file : kept) {
        write_file(file.name, file.content);
        set_mtime(file.name, file.time.tv_sec, file.time.tv_nsec);
    }
}

// Where each record of a log starts, past its 16-byte header; each record
// holds its length as 4 little-endian bytes at its offset 8.
std::vector<std::size_t> record_starts(const std::string& log) {
    std::vector<std::size_t> starts;
    for (std::size_t at = 16; at + 12 <= log.size();) {
        starts.push_back(at);
        std::size_t length = 0;
        for (int i = 3; i >= 0; --i) length = length << 8 | static_cast<unsigned char>(log[at + 8 + i]);
        if (length == 0) break;
        at += length;
    }
    return starts;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

}  // namespace

// One byte flipped in each 8-byte word of each record in turn, so in every
// field, and a header changed since: every run ends well and leaves what a
// clean build leaves, and a log that a run with nothing to do keeps as is.
TEST(BuildLogRun, AByteFlippedInAnyRecordNeverLeavesATargetStale) {
    TempDir dir;
    write_project();
    ASSERT_EQ(build_and_list(), (Made{"a.o 1", "b.o 1", "app 1"}));
    std::string log = read_file(".log");
    std::vector<std::size_t> starts = record_starts(log);
    ASSERT_EQ(starts.size(), 6u);
    starts.push_back(log.size());
    touch_now("h.h");
    write_file("h.h", "h2\n");
    std::vector<KeptFile> kept = keep_files({"a.o", "b.o", "app", "a.d", "b.d"});
    for (std::size_t record = 0; record + 1 < starts.size(); ++record) {
        std::size_t start = starts[record], length = starts[record + 1] - start;
        // A byte of each 8-byte word, each time another one of the word.
        for (std::size_t word = 0; word < length / 8; ++word) {
            std::size_t offset = word * 8 + word % 8;
            SCOPED_TRACE("record " + std::to_string(record) + " offset " + std::to_string(offset));
            put_back(kept);
            std::string flipped = log;
            flipped[start + offset] = static_cast<char>(~flipped[start + offset]);
            write_file(".log", flipped);
            TestHost host;
            ASSERT_EQ(build(host), 0) << host.text();
            ASSERT_EQ(read_file("a.o"), "a\n#include \"h.h\"\nh2\n");
            ASSERT_EQ(read_file("app"), "a\n#include \"h.h\"\nh2\nb\n");
            // The log it left is whole: a run with nothing to do adds nothing.
            std::string mended = read_file(".log");
            ASSERT_EQ(build_and_list(), Made{});
            ASSERT_TRUE(read_file(".log") == mended) << "the log changed";
        }
    }
}

// A log of a later version is not this run's to read or to change: the
// build goes by the makefile's rules alone, so a header the log would have
// named remakes nothing.
TEST(BuildLogRun, ALogOfANewerVersionIsLeftAsItWas) {
    TempDir dir;
    write_project();
    ASSERT_EQ(build_and_list(), (Made{"a.o 1", "b.o 1", "app 1"}));
    std::string log = read_file(".log");
    log[8] = static_cast<char>(log[8] + 1);  // a later version, after the 8 bytes of the signature
    write_file(".log", log);
    touch_now("h.h");
    touch_now("b.c");
    TestHost host;
    ASSERT_EQ(build(host), 0) << host.text();
    EXPECT_EQ(made(host), (Made{"b.o 2", "app 2"}));
    EXPECT_EQ(count_of(host.text(), "tarvo: warning: build log '.log' was written by a newer version; not used\n"), 1u)
        << host.text();
    EXPECT_TRUE(read_file(".log") == log) << "the log changed";
    EXPECT_FALSE(file_exists(".log.bad"));
}

// A log whose place cannot hold a file (its folder is a plain file): one
// warning, and the build goes on as without a log.
TEST(BuildLogRun, ALogThatCannotBeWrittenIsGivenUpWithOneWarning) {
    TempDir dir;
    write_project();
    write_file("plain", "not a folder\n");
    TestHost host;
    ASSERT_EQ(build(host, {}, 0, "plain/.log"), 0) << host.text();
    EXPECT_EQ(made(host), (Made{"a.o 1", "b.o 1", "app 1"}));
    EXPECT_EQ(count_of(host.text(), "tarvo: warning: can't write build log"), 1u) << host.text();
    EXPECT_NE(host.text().find("tarvo: warning: can't write build log 'plain/.log': not a directory; "
                               "going on without it\n"),
              std::string::npos)
        << host.text();
    EXPECT_EQ(read_file("app"), "a\n#include \"h.h\"\nh1\nb\n");
}

// A run started from a callback of another, on its thread, with the same
// log, while the outer run's first target is under way: both end well, and
// the log they leave holds both builds.
TEST(BuildLogRun, ARunNestedInACallbackSharesTheLog) {
    TempDir dir;
    write_project();
    write_file("c.c", "c\n");
    TestHost outer;
    int inner_status = -1;
    std::string inner_text;
    outer.on_piece = [&](const std::string&) {
        if (inner_status != -1) return;
        TestHost inner;
        inner_status = build(inner, {"c.o"});
        inner_text = inner.text();
    };
    EXPECT_EQ(build(outer, {"app"}), 0) << outer.text();
    EXPECT_EQ(inner_status, 0) << inner_text;
    // A record lost would be added again without a remake: the log changes.
    std::string log = read_file(".log");
    EXPECT_EQ(build_and_list({"app", "c.o"}), Made{});
    EXPECT_TRUE(read_file(".log") == log) << "the log changed";
}

// Command lines that hold long values (kept as pieces of the lines) sign
// alike when they run and when their target is found up to date, and keep
// the values they were read with: the short macro their long one was made
// of, and the long one itself, are set again after them.
TEST(BuildLogRun, LinesHoldingLongValuesKeepThemAndSignAsTheyRan) {
    TempDir dir;
    std::string references;
    for (int i = 0; i < 100; ++i) references += "$(S)";
    write_file("makefile", "S = abc\n"
                           "LONG = " + references + "\n"
                           "QUIET = -echo " + references + "\n"
                           "out: in\n"
                           "\t@echo $(LONG) > out\n"
                           "\t@$(QUIET)\n"
                           "\t@echo $*$(LONG) >> out\n"
                           "S = x\n"
                           "LONG = $(S)\n"
                           "last: ; @echo $(LONG) > last\n");
    write_file("in", "");
    set_mtime("in", 1000000000);
    std::string abc;
    for (int i = 0; i < 100; ++i) abc += "abc";
    TestHost host;
    ASSERT_EQ(build(host, {"out", "last"}), 0) << host.text();
    EXPECT_EQ(made(host).size(), 2u);
    EXPECT_EQ(read_file("out"), abc + "\nout" + abc + "\n");
    EXPECT_EQ(read_file("last"), "x\n");
    TestHost again;
    ASSERT_EQ(build(again, {"out"}), 0) << again.text();
    EXPECT_EQ(made(again), Made{});
}
