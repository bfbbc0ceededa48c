// The dependency engine as a host sees it: makefiles on disk, files whose
// times the test sets, and the output of -n, -q, -t and -d.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/out_of_memory.h"
#include "support/temp_dir.h"
#include "support/test_host.h"

using namespace tarvo_test;

namespace {

// Times are offsets from one fixed moment, so a test states which file is newer without depending
// on the clock or on the order in which files are written.
constexpr long long T0 = 1000000000;

// The tests use relative names throughout, so they need dir to be the current directory while host
// runs. Members are built in this order and destroyed in reverse, which keeps the directory there
// for as long as the host exists.
class Engine : public ::testing::Test {
protected:
    // The time is set after the write, because writing would otherwise leave the file dated now.
    static void file(const std::string& name, long long seconds, long nanoseconds = 0) {
        write_file(name, "");
        set_mtime(name, seconds, nanoseconds);
    }
    TempDir dir;
    TestHost host;
};

}  // namespace

TEST_F(Engine, OutOfDateRuleRowByRow) {
    file("old.obj", T0);
    file("new.c", T0 + 1);
    file("same.obj", T0);
    file("same.c", T0);
    file("exists.h", T0);
    write_file("makefile",
               "stale.obj: new.c\n\techo stale\n"        // commands and dependencies, target missing
               "old.obj: new.c\n\techo old\n"            // dependency strictly newer
               "same.obj: same.c\n\techo same\n"         // equal times: up to date
               "always:\n\techo always\n"                // commands, no dependencies
               "pseudo: same.obj\n"                      // no commands, nothing made below
               "exists.h:\n");                           // no commands, no dependencies, file there
    // Six targets are named, so a line is expected for each in argument order: its commands when
    // it is out of date, or the up-to-date message when nothing was done for it. The missing
    // pseudo gets that message too, since it has no commands and nothing below it was made.
    EXPECT_EQ(host.run({"-n", "stale.obj", "old.obj", "same.obj", "always", "pseudo", "exists.h"}), 0);
    EXPECT_EQ(host.text(),
              "echo stale\necho old\nTarget 'same.obj' is up to date\necho always\n"
              "Target 'pseudo' is up to date\nTarget 'exists.h' is up to date\n");
    // Only targets whose commands were handed on are recorded, which leaves three of the six.
    EXPECT_EQ(host.targets, (std::vector<std::string>{"stale.obj", "old.obj", "always"}));
}

TEST_F(Engine, ADependencyWrittenAFractionOfASecondLaterIsNewer) {
    // Both files fall in the same second, 0.1 s and 0.4 s into it. Compared in whole seconds they
    // would be equal, and equal times mean up to date.
    file("x.obj", T0, 100000000);
    file("x.c", T0, 400000000);
    write_file("makefile", "x.obj: x.c\n\techo cc\n");
    EXPECT_EQ(host.run({"-n"}), 0);
    EXPECT_EQ(host.text(), "echo cc\n");
}

TEST_F(Engine, AMissingDependencyIsNeverNewerAndAnUnmakeableOneIsAnError) {
    file("p.exe", T0);
    write_file("makefile", "p.exe: gen.h\n\techo link\ngen.h:\n\techo generate\n");
    // With no target named, the first one in the makefile is made. gen.h is missing, so its
    // command is echoed, but under -n it stays missing. A missing dependency doesn't count as
    // newer, so the existing p.exe is left alone and "echo link" is not expected.
    EXPECT_EQ(host.run({"-n"}), 0);
    EXPECT_EQ(host.text(), "echo generate\n");

    host.clear();
    write_file("makefile", "p.exe: lost.h\n\techo link\n");
    EXPECT_EQ(host.run({}), 1);
    // The output carries the "Error: " prefix, while the recorded message holds the bare text and
    // gives its severity in kind.
    EXPECT_EQ(host.text(), "Error: don't know how to make 'lost.h'\n");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "don't know how to make 'lost.h'");
    EXPECT_EQ(host.messages[0].kind, MESSAGE_ERROR);
}

TEST_F(Engine, ADiamondIsVisitedTwiceAndACycleIsReported) {
    write_file("makefile",
               "top: left right\n\techo top\nleft: shared\n\techo left\n"
               "right: shared\n\techo right\nshared:\n\techo shared\n");
    EXPECT_EQ(host.run({"-n"}), 0);
    // Under -n shared is still missing when right reaches it, so it is made again. left, right and
    // top print nothing although they are missing too: their only dependencies are also missing,
    // and so never newer.
    EXPECT_EQ(host.text(), "echo shared\necho shared\n");
    EXPECT_EQ(host.targets, (std::vector<std::string>{"shared", "shared"}));

    host.clear();
    // The cycle closes only because names ignore letter case: c depends on A, which is the target
    // a. The error comes before any command is echoed, since each target waits for its dependency
    // first.
    write_file("makefile", "a: b\n\techo a\nb: c\n\techo b\nc: A\n\techo c\n");
    EXPECT_EQ(host.run({"-n"}), 1);
    EXPECT_EQ(host.text(), "Error: circular dependency for 'a'\n");
}

TEST_F(Engine, AllAndNewerDependenciesInDependencyOrder) {
    file("t.obj", T0);
    file("old.h", T0 - 5);
    file("new.h", T0 + 5);
    file("newer.h", T0 + 6);
    // $** lists every dependency and $? only the newer ones, each name followed by a space. old.h
    // is five seconds older than t.obj, so it is missing from $?. Each $$ becomes one $, so $$$$
    // gives two.
    write_file("makefile", "t.obj: old.h new.h newer.h\n\techo [$**] [$?] [$$] [$$$$]\n");
    EXPECT_EQ(host.run({"-n"}), 0);
    EXPECT_EQ(host.text(), "echo [old.h new.h newer.h ] [new.h newer.h ] [$] [$$]\n");
}

// The walk sets $$, $? and $** for the commands it hands on, not at every
// visit: each target's commands see their own values, whatever was visited
// up to date or made from a default in between.
TEST_F(Engine, EachTargetsCommandsSeeTheirOwnAutomaticMacros) {
    // up.obj and old.h have the same time, so up.obj is up to date and its command must not
    // appear.
    file("old.h", T0 - 10);
    file("up.obj", T0 - 10);
    file("new.h", T0 + 5);
    file("t.obj", T0);
    write_file("makefile",
               "all: up.obj t.obj gen fetched.h\n\techo all [$**] [$?] [$$]\nup.obj: old.h\n\techo up\n"
               "t.obj: old.h new.h\n\techo t [$**] [$?] [$$]\ngen:\n\techo gen [$**] [$?] [$$]\n"
               ".DEFAULT:\n\techo fetch $@ [$**] [$?] [$$]\n");
    EXPECT_EQ(host.run({"-n"}), 0);
    // For all, $? holds up.obj and t.obj but not gen or fetched.h: those two were only echoed, so
    // they are still missing and don't count as newer.
    EXPECT_EQ(host.text(),
              "echo t [old.h new.h ] [new.h ] [$]\necho gen [] [] [$]\necho fetch fetched.h [] [] [$]\n"
              "echo all [up.obj t.obj gen fetched.h ] [up.obj t.obj ] [$]\n");
}

TEST_F(Engine, DebugLinesForEveryNewerDependency) {
    file("a.c", T0);
    file("b.c", T0 + 2);
    file("old.obj", T0 + 1);
    write_file("makefile", "all: missing.obj old.obj\nmissing.obj: a.c b.c\n\techo m\nold.obj: a.c b.c\n\techo o\n");
    EXPECT_EQ(host.run({"-n", "-d"}), 0);
    // missing.obj gets one line for each of its two dependencies. old.obj, dated T0 + 1, gets one
    // for b.c at T0 + 2 and none for a.c at T0. all gets a single line, for old.obj, because
    // missing.obj is still missing after -n.
    EXPECT_EQ(host.text(),
              "File 'missing.obj' doesn't exist\nFile 'missing.obj' doesn't exist\necho m\n"
              "file 'old.obj' is older than 'b.c'\necho o\nFile 'all' doesn't exist\n");
}

TEST_F(Engine, AFileDatedAfterTheClockGetsTheFourLineWarning) {
    // The warning depends on the real clock, so this time is an hour ahead of now rather than an
    // offset from T0.
    long long later = static_cast<long long>(::time(nullptr)) + 3600;
    file("future.h", later);
    write_file("makefile", "future.h:\n");
    EXPECT_EQ(host.run({}), 0);
    std::string text = host.text();
    // rfind with position 0 can match only at the start, so this checks a prefix. The figures and
    // dates change with each run, so only the fixed text around them is compared.
    EXPECT_EQ(text.rfind("File 'future.h' is newer than system time.\nFile time = ", 0), 0u) << text;
    EXPECT_NE(text.find("\nFile time = '"), std::string::npos);
    // Each calendar text ends with its own newline, which puts the closing quote on the next line.
    EXPECT_NE(text.find("\n'\nSys  time = '"), std::string::npos);
    EXPECT_NE(text.find("\n'\nTarget 'future.h' is up to date\n"), std::string::npos);
}

TEST_F(Engine, InferenceRulesInOrderWithTheSourceLastAndNotTwice) {
    file("x.obj", T0);
    file("x.asm", T0 + 1);
    file("y.src", T0 + 1);
    file("y.asm", T0 + 1);
    file("z.asm", T0 + 1);
    file("z.h", T0 + 1);
    write_file("makefile",
               "all: x.obj y.obj z.obj\n"
               ".src.obj:\n\techo src $< from [$**]\n"
               ".asm.obj:\n\techo asm $< from [$**]\n"
               "z.obj: z.h\n");
    EXPECT_EQ(host.run({"-n"}), 0);
    // x has no x.src, so the second rule fits. y has both sources, and the rule written first
    // wins. z.obj already lists z.h, and the source found by the rule is added after it.
    EXPECT_EQ(host.text(),
              "echo asm x.asm from [x.asm ]\necho src y.src from [y.src ]\n"
              "echo asm z.asm from [z.h z.asm ]\n");

    host.clear();
    // The rule's source w.asm is already listed here, so it keeps its place and is not added a
    // second time.
    write_file("makefile", "w.obj: w.asm w.h\n.asm.obj:\n\techo asm [$**]\n");
    file("w.asm", T0);
    file("w.h", T0);
    EXPECT_EQ(host.run({"-n"}), 0);
    EXPECT_EQ(host.text(), "echo asm [w.asm w.h ]\n");
}

TEST_F(Engine, ASourceThatIsOnlyATargetAndAChainThroughAnIntermediate) {
    write_file("makefile",
               "x.obj:\n"
               "x.src:\n\techo generate $@\n"
               ".src.obj:\n\techo compile $<\n");
    EXPECT_EQ(host.run({"-n", "x.obj"}), 0);
    // x.src runs but leaves no file, and a missing file is never newer.
    EXPECT_EQ(host.text(), "echo generate x.src\n");

    host.clear();
    file("p.y", T0 + 5);
    file("p.c", T0);
    // p.c is older than p.y, so it is remade first although the makefile has no rule naming it.
    // p.obj is missing and p.c exists, so the compile follows.
    write_file("makefile", "p.obj:\n.c.obj:\n\techo cc $<\n.y.c:\n\techo yacc $<\n");
    EXPECT_EQ(host.run({"-n"}), 0);
    EXPECT_EQ(host.text(), "echo yacc p.y\necho cc p.c\n");
}

// Target names ignore letter case, file names need not: a source listed
// in another case than the rule's spelling is the same target and takes
// the time of the file the rule names, serially and under jobs alike.
TEST_F(Engine, ASourceListedInAnotherLetterCaseTakesTheRulesFile) {
    // These commands really run: touch creates x.obj dated now, which is what makes the second run
    // find it up to date.
    write_file("makefile", "x.obj: X.C\n.c.obj:\n\t@echo cc $< [$?] [$**]\n\t@touch $@\n");
    TarvoRunOptions options = TARVO_RUN_OPTIONS_INIT;
    for (int jobs : {0, 2}) {
        SCOPED_TRACE(jobs);
        options.jobs = jobs;
        host.run_options = jobs ? &options : nullptr;  // serial: through TARVO_ENTRY
        ::unlink("x.obj");
        file("x.c", T0);
        host.clear();
        EXPECT_EQ(host.run({}), 0);
        // $< has the rule's spelling, while $? and $** repeat the name as the makefile lists it.
        EXPECT_EQ(host.text(), "cc x.c [X.C ] [X.C ]\n");
        // The file's time decides: newer than the object made, then not.
        host.clear();
        EXPECT_EQ(host.run({}), 0);
        EXPECT_EQ(host.text(), "Target 'x.obj' is up to date\n");
        // One second older than x.c puts x.obj out of date again without removing it.
        set_mtime("x.obj", T0 - 1);
        host.clear();
        EXPECT_EQ(host.run({}), 0);
        EXPECT_EQ(host.text(), "cc x.c [X.C ] [X.C ]\n");
    }
}

TEST_F(Engine, TargetMacrosForPathsWithAndWithoutExtensions) {
    ASSERT_EQ(::mkdir("src", 0755), 0);
    // The dot in the directory name must not be taken for the start of an extension: $* for
    // dir.old/x stays dir.old/x and is not cut to dir.
    ASSERT_EQ(::mkdir("dir.old", 0755), 0);
    file("src/x.c", T0);
    write_file("makefile",
               "go: src/x.obj all dir.old/x\n"
               ".c.obj:\n\techo [$@] [$*] [$<]\n"
               "all:\n\techo [$@] [$*] [$<]\n"
               "dir.old/x:\n\techo [$@] [$*] [$<]\n");
    EXPECT_EQ(host.run({"-n"}), 0);
    // A target without an inferred source gets its base name and a bare dot in $<, so all gives
    // "all.".
    EXPECT_EQ(host.text(),
              "echo [src/x.obj] [src/x] [src/x.c]\necho [all] [all] [all.]\n"
              "echo [dir.old/x] [dir.old/x] [dir.old/x.]\n");
    EXPECT_EQ(host.targets, (std::vector<std::string>{"src/x.obj", "all", "dir.old/x"}));
}

TEST_F(Engine, TouchPrintsItsLineAndCreatesNothing) {
    file("old.obj", T0);
    file("old.c", T0 + 1);
    write_file("makefile", "all: old.obj new.obj\n\techo link\nold.obj: old.c\n\techo cc\nnew.obj:\n\techo cc\n");
    EXPECT_EQ(host.run({"-t", "-s"}), 0);
    // Dependencies are touched before all, and the lines appear even with -s. No commands are
    // handed on, so the host sees no targets.
    EXPECT_EQ(host.text(), "touch('old.obj')\ntouch('new.obj')\ntouch('all')\n");
    EXPECT_FALSE(file_exists("new.obj"));
    EXPECT_FALSE(file_exists("all"));
    EXPECT_TRUE(host.targets.empty());
    host.clear();
    // A second run shows that the touch did change the time of the file that existed: old.obj is
    // now newer than old.c.
    EXPECT_EQ(host.run({"-n", "old.obj"}), 0);
    EXPECT_EQ(host.text(), "Target 'old.obj' is up to date\n");
}

TEST_F(Engine, DefaultCommandsAreLentAndRunAgainOnALaterVisit) {
    write_file("makefile", "all: a.h b\n\techo all\nb: a.h\n\techo b\n.DEFAULT:\n\techo fetch $@\n");
    EXPECT_EQ(host.run({"-n"}), 0);
    // a.h is reached from all and again from b, and is still missing each time, so it is fetched
    // twice. b and all print nothing, as their dependencies are missing and so not newer.
    EXPECT_EQ(host.text(), "echo fetch a.h\necho fetch a.h\n");

    host.clear();
    // A .DEFAULT without commands has nothing to lend, so a.h fails just as it would with no
    // .DEFAULT at all.
    write_file("makefile", "all: a.h\n\techo all\n.DEFAULT:\n");
    EXPECT_EQ(host.run({"-n"}), 1);
    EXPECT_EQ(host.text(), "Error: don't know how to make 'a.h'\n");
}

TEST_F(Engine, QuestionAndNoExecute) {
    write_file("makefile", "all: bb\n\techo all\nbb:\n\techo bb\n");
    // Status 1 says something is out of date. Nothing is printed, yet the host is still told about
    // bb; all is not reported, because bb stays missing.
    EXPECT_EQ(host.run({"-q"}), 1);
    EXPECT_EQ(host.text(), "");
    EXPECT_EQ(host.targets, (std::vector<std::string>{"bb"}));
    host.clear();
    file("up.h", T0);
    write_file("makefile", "up.h:\n");
    EXPECT_EQ(host.run({"-q"}), 0);
    EXPECT_EQ(host.text(), "");
    host.clear();
    write_file("makefile", "all:\n\t@echo quiet\n\techo loud\n");
    EXPECT_EQ(host.run({"-n"}), 0);
    // A line marked with @ stays hidden under -n as well.
    EXPECT_EQ(host.text(), "echo loud\n");
    EXPECT_EQ(host.polls, 0);
}

TEST_F(Engine, AChainOfAHundredThousandTargets) {
    std::string text;
    constexpr int LENGTH = 100000;
    // Every target but the last depends on the next, and only the last has a command, so the
    // output is one line however deep the walk goes.
    for (int i = 0; i + 1 < LENGTH; ++i) text += "n" + std::to_string(i) + ": n" + std::to_string(i + 1) + "\n";
    text += "n" + std::to_string(LENGTH - 1) + ":\n\techo leaf\n";
    write_file("makefile", text);
    EXPECT_EQ(host.run({"-n"}), 0);
    EXPECT_EQ(host.text(), "echo leaf\n");
    host.callbacks.stack_mode = STACK_MODE_PRIVATE;
    host.clear();
    EXPECT_EQ(host.run({"-n"}), 0);
    EXPECT_EQ(host.text(), "echo leaf\n");

    // A host thread with a small stack: the walk's depth costs it nothing.
    struct Run {
        // Starts at -1 so that a run that never finished can't pass for status 0.
        int status = -1;
        std::string text;
    } small;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // 256 KiB over 100000 levels is under 3 bytes a level, so a walk that used this stack for each
    // target would overflow it.
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    // The lambda captures nothing, so it converts to the plain function pointer that
    // pthread_create takes; the results travel through context instead.
    auto body = [](void* context) -> void* {
        auto* r = static_cast<Run*>(context);
        TestHost h;
        r->status = h.run({"-n"});
        r->text = h.text();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, body, &small), 0);
    // small lives on this thread's stack and is written by the other one, so it may be read only
    // after the join.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(small.status, 0);
    EXPECT_EQ(small.text, "echo leaf\n");
}

TEST_F(Engine, AFlatMakefileOfFiftyThousandUpToDateTargets) {
    constexpr int COUNT = 50000;
    std::string text = "all:";
    // The dependency line grows to 538,894 characters, so this also tries one very long logical
    // line.
    for (int i = 0; i < COUNT; ++i) text += " t" + std::to_string(i) + ".obj";
    text += "\n\techo link\n";
    write_file("makefile", text);
    for (int i = 0; i < COUNT; ++i) write_file("t" + std::to_string(i) + ".obj", "");
    write_file("all", "");  // written last: never older than a dependency
    EXPECT_EQ(host.run({}), 0);
    EXPECT_EQ(host.text(), "Target 'all' is up to date\n");
    EXPECT_TRUE(host.targets.empty());
}

TEST_F(Engine, OutOfMemoryAnywhereInTheWalkEndsTheRunCleanly) {
    ASSERT_EQ(::mkdir("sub", 0755), 0);
    file("x.c", T0 + 1);
    file("x.obj", T0);
    file("y.c", T0);
    // One makefile brings in inference rules, a file fetched through .DEFAULT, automatic macros,
    // set and a wildcard delete. None of the commands creates x.obj, y.obj or gone.h, so a
    // repeated run meets the same work.
    write_file("makefile",
               "all: x.obj y.obj gone.h\n\t-echo link $** $?\n"
               ".c.obj:\n\t-echo cc $< $@ $*\n"
               ".DEFAULT:\n\tset FETCHED=$@\n\tdel sub/*.none\n");
    // These give the wildcard directory entries to go through, but .tmp doesn't match *.none, so
    // they survive every run.
    for (int i = 0; i < 3; ++i) write_file("sub/" + std::to_string(i) + ".tmp", "");
    expect_every_allocation_failure_handled([](TestHost& h) { return h.run({"-d"}); });
}
