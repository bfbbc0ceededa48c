// A run's own directory, as a host sets it in the run options: every
// relative name of the run is taken from it, its programs start there, and
// the process's working directory never moves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_host.h"
#include "tarvo/quernex.h"

using namespace tarvo_test;

namespace {

// Runs whole builds through a TestHost whose options name a directory other than the process's,
// then compares status, printed text, file contents and times on both sides. The process stays in
// a temporary directory that can hold decoys of the same names, so a file changed on the wrong
// side shows. The fixture gives the host a pointer to its options, which lets a test alter them
// between runs. Tools are registered for the whole process, so they are put in place before a run
// and taken away after it.
const std::string HELPER = TARVO_TEST_PROGRAM;
// A time in seconds well in the past: whatever a run touches now comes out later than T0, and an
// offset of 10 makes a file clearly newer or older.
constexpr long long T0 = 1000000000;

// Given a null buffer, getcwd allocates the text itself, hence the free. A failure gives an empty
// string.
std::string working_directory() {
    char* cwd = ::getcwd(nullptr, 0);
    std::string text = cwd ? cwd : "";
    std::free(cwd);
    return text;
}

// Resolves symbolic links, so the result can equal the physical path a program prints even if the
// temporary directory is reached through a link. The name must exist, or canonical throws.
std::string absolute(const std::string& name) { return std::filesystem::canonical(name).string(); }

void make_program(const std::string& name, const std::string& script) {
    write_file(name, "#!/bin/sh\n" + script);
    ::chmod(name.c_str(), 0755);
}

// Whole seconds only. A missing file gives -1, which fails a comparison with T0 instead of passing
// by chance.
long long mtime_of(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 ? static_cast<long long>(st.st_mtim.tv_sec) : -1;
}

// The tool WHERE prints the directory its run gives it.
int16_t where_tool(void*, int16_t, char**, const HostCallbacks* callbacks) {
    const char* directory = tarvo_run_directory();
    callbacks->output_fn(directory ? directory : "(none)");
    callbacks->output_fn("\n");
    return 0;
}

class RunDirectory : public ::testing::Test {
protected:
    RunDirectory() {
        ::mkdir("proj", 0755);
        options.directory = "proj";
        host.run_options = &options;
    }
    // Runs even when an ASSERT ends a test early, so no tool registered by one test is left for
    // the next.
    ~RunDirectory() override { quernex_unregister_all(); }

    // Members are built in this order before the constructor's body runs, so proj is made inside
    // the temporary directory; dir is also the last to be destroyed.
    TempDir dir;
    TestHost host;
    TarvoRunOptions options = TARVO_RUN_OPTIONS_INIT;
};

}  // namespace

// The process's directory holds decoys of the same names: a run that looked
// there would read, delete or create the wrong files.
TEST_F(RunDirectory, EveryNameTheRunReadsOrChangesIsTakenFromIt) {
    ::mkdir("proj/sub", 0755);
    ::mkdir("sub", 0755);
    // Each file leads to the next: args.rsp names build.mak, which includes rules.mak, which
    // defines SOURCE as src.txt. A single lookup in the wrong directory breaks the chain, as none
    // of these has a decoy.
    write_file("proj/args.rsp", "-f build.mak");
    write_file("proj/build.mak",
               "include rules.mak\n"
               "all: made.txt gone\n"
               "made.txt: $(SOURCE)\n"
               "\t@+cat $(SOURCE) > made.txt\n"
               "gone:\n"
               "\t@del *.tmp sub/*.tmp\n");
    write_file("proj/rules.mak", "SOURCE = src.txt\n");
    write_file("proj/src.txt", "from proj\n");
    for (const char* name : {"proj/a.tmp", "proj/sub/b.tmp", "a.tmp", "sub/b.tmp"}) write_file(name, "");
    std::string before = working_directory();

    EXPECT_EQ(host.run({"@args.rsp"}), 0) << host.text();
    EXPECT_EQ(host.text(), "");
    EXPECT_EQ(read_file("proj/made.txt"), "from proj\n");
    EXPECT_FALSE(file_exists("made.txt"));
    EXPECT_FALSE(file_exists("proj/a.tmp"));
    EXPECT_FALSE(file_exists("proj/sub/b.tmp"));
    EXPECT_TRUE(file_exists("a.tmp"));
    EXPECT_TRUE(file_exists("sub/b.tmp"));
    EXPECT_EQ(working_directory(), before);

    // The times come from there too, and touching changes the file there;
    // what the run prints keeps the names as written.
    set_mtime("proj/src.txt", T0);
    // Ten seconds newer than src.txt, so nothing is to be done; the later T0 - 10 makes it older,
    // so that -t has a reason to touch it.
    set_mtime("proj/made.txt", T0 + 10);
    host.clear();
    EXPECT_EQ(host.run({"-f", "build.mak", "made.txt"}), 0);
    EXPECT_EQ(host.text(), "Target 'made.txt' is up to date\n");
    set_mtime("proj/made.txt", T0 - 10);
    host.clear();
    EXPECT_EQ(host.run({"-f", "build.mak", "-t", "made.txt"}), 0);
    EXPECT_EQ(host.text(), "touch('made.txt')\n");
    EXPECT_GT(mtime_of("proj/made.txt"), T0);
    EXPECT_FALSE(file_exists("made.txt"));
}

TEST_F(RunDirectory, ProgramsStartInItAndFindRelativeNamesThere) {
    ::mkdir("proj/tools", 0755);
    make_program("proj/tools/hello", "echo \"hello in $(pwd)\"\n");
    std::string proj = absolute("proj");
    // Six ways to learn the directory: a program's own view, the PWD macro, the environment of a
    // program, a shell's PWD, a program named by a relative path, and one found through the
    // relative PATH entry tools. The first four print the bare path, the last two print it after
    // "hello in".
    write_file("proj/makefile",
               "all:\n"
               "\t@/bin/pwd\n"
               "\t@echo $(PWD)\n"
               "\t@" + HELPER + " env PWD\n"
               "\t@+echo $$PWD\n"
               "\t@tools/hello\n"
               "\t@set PATH=tools:/usr/bin:/bin\n"
               "\t@hello\n");
    for (int jobs : {0, 2}) {
        SCOPED_TRACE(jobs);
        options.jobs = jobs;
        host.clear();
        EXPECT_EQ(host.run({}), 0) << host.text();
        EXPECT_EQ(host.text(), proj + "\n" + proj + "\n" + proj + "\n" + proj + "\nhello in " + proj +
                                   "\nhello in " + proj + "\n");
    }
    // Without a directory of its own a run's programs see the process's
    // environment and directory as before.
    write_file("makefile", "all:\n\t@" + HELPER + " env PWD\n\t@/bin/pwd\n");
    options.directory = nullptr;
    host.clear();
    // PWD is an inherited variable that a change of directory does not update, so it may differ
    // from working_directory(); the two output lines are therefore expected separately.
    const char* pwd = std::getenv("PWD");
    EXPECT_EQ(host.run({}), 0);
    EXPECT_EQ(host.text(), std::string(pwd ? pwd : "(unset)") + "\n" + working_directory() + "\n");
}

TEST_F(RunDirectory, ADirectoryThatCannotBeUsedEndsTheRun) {
    write_file("plain", "");
    // A usable makefile in the process's directory: a run that fell back to it would print "built"
    // and end with 0.
    write_file("makefile", "all:\n\t@echo built\n");
    struct Case {
        const char* directory;
        const char* reason;
    };
    // In plain/sub a regular file stands where a directory is needed, hence the same reason as for
    // plain. The empty string is refused, unlike a null directory, which means the process's own.
    for (const Case& c : {Case{"missing", "no such file or directory"}, Case{"plain", "not a directory"},
                          Case{"plain/sub", "not a directory"}, Case{"", "no such file or directory"}}) {
        SCOPED_TRACE(c.directory);
        options.directory = c.directory;
        host.clear();
        EXPECT_EQ(host.run({}), 1);
        // The host gets the bare message once as a record, while the printed text carries the
        // "Error: " prefix and a line end.
        std::string message = std::string("can't use directory '") + c.directory + "': " + c.reason;
        EXPECT_EQ(host.text(), "Error: " + message + "\n");
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].text, message);
        EXPECT_EQ(host.messages[0].kind, MESSAGE_ERROR);
    }
}

TEST_F(RunDirectory, ToolsLearnTheInnermostRunsDirectory) {
    ASSERT_EQ(quernex_register_tool("WHERE", 0, nullptr, nullptr, where_tool, nullptr), 1);
    // NEST runs a build in proj/inner from inside the tool's call.
    auto nest = [](void*, int16_t, char**, const HostCallbacks* callbacks) -> int16_t {
        TarvoRunOptions inner = TARVO_RUN_OPTIONS_INIT;
        // Taken from the process's directory, not from the outer run's: starting at proj it would
        // mean proj/proj/inner, which does not exist.
        inner.directory = "proj/inner";
        char name[] = "tarvo";
        char* argv[] = {name, nullptr};
        int16_t status = static_cast<int16_t>(tarvo_run(1, argv, callbacks, &inner));
        // Called after the inner run has returned, so it must print the outer run's directory
        // again.
        where_tool(nullptr, 0, nullptr, callbacks);
        return status;
    };
    ASSERT_EQ(quernex_register_tool("NEST", 0, nullptr, nullptr, nest, nullptr), 1);
    ::mkdir("proj/inner", 0755);
    write_file("proj/inner/makefile", "all:\n\t@where\n");
    // The first WHERE writes to a file, itself a relative name in proj, so the host's text holds
    // just the two lines NEST causes: proj/inner from the inner run, then proj.
    write_file("proj/makefile", "all:\n\t@where >where.txt\n\t@nest\n");
    EXPECT_EQ(tarvo_run_directory(), nullptr);
    for (uint16_t mode : {uint16_t{0}, uint16_t{STACK_MODE_PRIVATE}}) {
        SCOPED_TRACE(mode);
        host.callbacks.stack_mode = mode;
        host.clear();
        EXPECT_EQ(host.run({}), 0) << host.text();
        EXPECT_EQ(read_file("proj/where.txt"), absolute("proj") + "\n");
        EXPECT_EQ(host.text(), absolute("proj/inner") + "\n" + absolute("proj") + "\n");
    }
    // Between runs there is no directory to give, so the value has to be null again after the
    // nested runs, in both stack modes.
    EXPECT_EQ(tarvo_run_directory(), nullptr);
    // A run in the process's directory gives that one.
    write_file("makefile", "all:\n\t@where\n");
    options.directory = nullptr;
    host.clear();
    EXPECT_EQ(host.run({}), 0);
    EXPECT_EQ(host.text(), working_directory() + "\n");
}

// A cancel's undo of a target cut off works on the run's file, not on the
// decoy of the same name in the process's directory.
TEST_F(RunDirectory, ATargetCutOffIsUndoneThere) {
    // Answers 1 to the poll numbered 1 and 0 to others. Each target has a second command line, so
    // the cut comes after the first has changed the file but before the target is complete.
    host.progress_answer = [](int poll) { return static_cast<int16_t>(poll == 1); };
    write_file("proj/makefile", "new.out:\n\t@+echo x > new.out\n\t@+true\n"
                                "old.out:\n\t@+echo x >> old.out\n\t@+true\n");
    write_file("new.out", "decoy\n");
    write_file("old.out", "decoy\n");
    // old.out exists before its run and new.out does not, which decides the undo: a file the run
    // made is deleted, an older one gets its time back.
    write_file("proj/old.out", "old\n");
    set_mtime("proj/old.out", T0);
    EXPECT_EQ(host.run({"new.out"}), 1);
    EXPECT_EQ(host.text(), "Deleting file 'new.out'\n");
    EXPECT_FALSE(file_exists("proj/new.out"));
    host.clear();
    EXPECT_EQ(host.run({"old.out"}), 1);
    EXPECT_EQ(host.text(), "Restoring the time of 'old.out'\n");
    // The undo covers the time alone; the line the command appended stays.
    EXPECT_EQ(read_file("proj/old.out"), "old\nx\n");
    EXPECT_EQ(mtime_of("proj/old.out"), T0);
    EXPECT_EQ(read_file("new.out"), "decoy\n");
    EXPECT_EQ(read_file("old.out"), "decoy\n");
}

// The times read ahead on helper threads come from the run's directory too.
TEST_F(RunDirectory, FileTimesReadAheadComeFromIt) {
    constexpr int TARGETS = 3000;
    std::string names;
    for (int k = 0; k < TARGETS; ++k) {
        std::string name = "t" + std::to_string(k);
        names += " " + name;
        write_file("proj/" + name, "");
        set_mtime("proj/" + name, T0);
    }
    write_file("proj/app", "");
    // app is newer than all 3000 dependencies, but only if their times are read in proj; the
    // process's directory has none of these files.
    set_mtime("proj/app", T0 + 10);
    write_file("proj/makefile", "app:" + names + "\n\t@echo linked\n");
    for (int threads : {0, 4}) {
        SCOPED_TRACE(threads);
        options.stat_threads = threads;
        host.clear();
        EXPECT_EQ(host.run({}), 0);
        EXPECT_EQ(host.text(), "Target 'app' is up to date\n");
    }
}

// Two builds of two projects with the same names, on two threads at once:
// each meets the other inside a tool, so both runs are under way together.
TEST(RunDirectories, TwoBuildsOnTwoThreadsEachSeeOnlyTheirOwnFiles) {
    TempDir dir;
    // Shared by both tool calls through the context pointer. It lives on the test's stack, so both
    // threads must be joined before the test returns.
    struct Meeting {
        std::mutex lock;
        std::condition_variable changed;
        int arrived = 0;
    } meeting;
    auto meet = [](void* context, int16_t, char**, const HostCallbacks* callbacks) -> int16_t {
        auto* m = static_cast<Meeting*>(context);
        std::unique_lock<std::mutex> hold(m->lock);
        ++m->arrived;
        m->changed.notify_all();
        // Waiting releases the lock, which lets the other build in. The second arrival finds
        // arrived at 2 and goes on at once; the time limit turns a build left alone into a failed
        // comparison instead of a hang.
        bool both = m->changed.wait_for(hold, std::chrono::seconds(20), [m] { return m->arrived >= 2; });
        callbacks->output_fn(both ? "met\n" : "alone\n");
        return 0;
    };
    ASSERT_EQ(quernex_register_tool("MEET", 0, nullptr, nullptr, meet, &meeting), 1);
    for (const char* project : {"one", "two"}) {
        std::string p = project;
        ::mkdir(p.c_str(), 0755);
        write_file(p + "/makefile", "all: out.txt\n\t@meet\n\t@cat out.txt\n\t@where\n"
                                    "out.txt: in.txt\n\t@+cat in.txt > out.txt\n");
        write_file(p + "/in.txt", "in " + p + "\n");
    }
    ASSERT_EQ(quernex_register_tool("WHERE", 0, nullptr, nullptr, where_tool, nullptr), 1);
    // One serial build and one with two jobs. Each thread writes only its own element, and the
    // results are read after the joins, so they need no lock.
    struct Build {
        const char* directory;
        int jobs;
        int status = -1;
        std::string text;
    } builds[] = {{"one", 0, -1, ""}, {"two", 2, -1, ""}};
    std::vector<std::thread> threads;
    for (Build& b : builds) {
        threads.emplace_back([&b] {
            TestHost host;
            TarvoRunOptions options = TARVO_RUN_OPTIONS_INIT;
            options.directory = b.directory;
            options.jobs = b.jobs;
            host.run_options = &options;
            b.status = host.run({});
            b.text = host.text();
        });
    }
    for (std::thread& t : threads) t.join();
    // Only after both joins, since a run still under way could call a tool.
    quernex_unregister_all();
    for (const Build& b : builds) {
        SCOPED_TRACE(b.directory);
        std::string p = b.directory;
        EXPECT_EQ(b.status, 0);
        EXPECT_EQ(b.text, "met\nin " + p + "\n" + absolute(p) + "\n");
        EXPECT_EQ(read_file(p + "/out.txt"), "in " + p + "\n");
    }
    EXPECT_FALSE(file_exists("out.txt"));
}
