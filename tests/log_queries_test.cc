// The build log's questions as an IDE asks them outside a build:
// tarvo_recorded_dependencies and tarvo_recording_targets over the log a
// real build left, from another directory too, and never a write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_host.h"

using namespace tarvo_test;

namespace {

// Copies the source and the headers it names on its first line into the
// object, and writes a depfile as gcc's -MMD -MF does.
const char* const FAKE_COMPILER =
    "dep=$2; src=$3; out=$4\n"
    "hdrs=$(head -n 1 \"$src\")\n"
    "cat \"$src\" $hdrs > \"$out\" || exit 1\n"
    "{ printf '%s: %s' \"$out\" \"$src\"; for h in $hdrs; do printf ' %s' \"$h\"; done; echo; } > \"$dep\"\n";

void build_project() {
    write_file("cc.sh", FAKE_COMPILER);
    write_file("makefile",
               "all: a.o b.o\n"
               ".c.o:\n\tsh cc.sh -MF $*.d $< $@\n");
    ::mkdir("inc", 0755);
    write_file("inc/h.h", "h\n");
    write_file("g.h", "g\n");
    write_file("a.c", "inc/h.h ./g.h\n");
    write_file("b.c", "g.h\n");
    TestHost host;
    TarvoRunOptions& options = host.record_events();
    options.build_log = ".log";
    ASSERT_EQ(host.run({}), 0) << host.text();
}

long long time_ns(const std::string& name) {
    struct stat facts;
    if (::stat(name.c_str(), &facts) != 0) return -1;
    return facts.st_mtim.tv_sec * 1000000000LL + facts.st_mtim.tv_nsec;
}

using Dependencies = std::vector<std::pair<std::string, long long>>;

int dependencies_of(const TarvoRunOptions* options, const char* target, Dependencies& found) {
    return tarvo_recorded_dependencies(
        options, target,
        [](void* context, const char* name, int64_t time) {
            static_cast<Dependencies*>(context)->emplace_back(name, time);
        },
        &found);
}

int targets_reading(const TarvoRunOptions* options, const char* file, std::vector<std::string>& found) {
    return tarvo_recording_targets(
        options, file,
        [](void* context, const char* target) { static_cast<std::vector<std::string>*>(context)->push_back(target); },
        &found);
}

TarvoRunOptions log_options(const char* log, const char* directory = nullptr) {
    TarvoRunOptions options = TARVO_RUN_OPTIONS_INIT;
    options.build_log = log;
    options.directory = directory;
    return options;
}

TEST(LogQueries, TheDependenciesOfATargetComeWithTheirTimesNow) {
    TempDir dir;
    build_project();
    std::remove("g.h");
    TarvoRunOptions options = log_options(".log");
    Dependencies found;
    ASSERT_EQ(dependencies_of(&options, "a.o", found), 0);
    EXPECT_EQ(found, (Dependencies{{"a.c", time_ns("a.c")}, {"inc/h.h", time_ns("inc/h.h")}, {"g.h", -1}}));
    found.clear();
    EXPECT_EQ(dependencies_of(&options, "nothing.o", found), 0);
    EXPECT_TRUE(found.empty());
}

// An IDE names the header it edits as it likes: every spelling of the one
// path finds the targets that read it, in the order of their records.
TEST(LogQueries, TheTargetsThatReadAFileAreFoundByAnySpellingOfIt) {
    TempDir dir;
    build_project();
    TarvoRunOptions options = log_options(".log");
    for (const std::string& file : std::vector<std::string>{"g.h", "./g.h", "inc/../g.h", dir.path() + "/g.h"}) {
        std::vector<std::string> found;
        ASSERT_EQ(targets_reading(&options, file.c_str(), found), 0) << file;
        EXPECT_EQ(found, (std::vector<std::string>{"a.o", "b.o"})) << file;
    }
    std::vector<std::string> found;
    ASSERT_EQ(targets_reading(&options, "inc/h.h", found), 0);
    EXPECT_EQ(found, (std::vector<std::string>{"a.o"}));
    found.clear();
    ASSERT_EQ(targets_reading(&options, "makefile", found), 0);
    EXPECT_TRUE(found.empty());
}

// Asked from elsewhere, with the build's directory in the options: the log
// and the names are taken from there.
TEST(LogQueries, TheLogIsTakenFromTheDirectoryOfTheOptions) {
    TempDir dir;
    build_project();
    ::mkdir("elsewhere", 0755);
    ASSERT_EQ(::chdir("elsewhere"), 0);
    TarvoRunOptions options = log_options(".log", "..");
    std::vector<std::string> found;
    EXPECT_EQ(targets_reading(&options, "inc/h.h", found), 0);
    EXPECT_EQ(found, (std::vector<std::string>{"a.o"}));
    Dependencies dependencies;
    EXPECT_EQ(dependencies_of(&options, "b.o", dependencies), 0);
    EXPECT_EQ(dependencies.size(), 2u);
    ASSERT_EQ(::chdir(".."), 0);
}

TEST(LogQueries, ALogThatCannotBeReadGivesOne) {
    TempDir dir;
    build_project();
    std::string log = read_file(".log");
    std::vector<std::string> found;
    Dependencies dependencies;
    TarvoRunOptions missing = log_options("no.log");
    EXPECT_EQ(targets_reading(&missing, "g.h", found), 1);
    EXPECT_EQ(dependencies_of(&missing, "a.o", dependencies), 1);
    TarvoRunOptions none = log_options(nullptr);
    EXPECT_EQ(targets_reading(&none, "g.h", found), 1);
    EXPECT_EQ(targets_reading(nullptr, "g.h", found), 1);
    TarvoRunOptions options = log_options(".log");
    EXPECT_EQ(targets_reading(&options, nullptr, found), 1);
    TarvoRunOptions no_directory = log_options(".log", "no/such/directory");
    EXPECT_EQ(targets_reading(&no_directory, "g.h", found), 1);
    std::string newer = log;
    newer[8] = static_cast<char>(newer[8] + 1);  // the version after this one's, after the signature
    write_file("newer.log", newer);
    TarvoRunOptions of_newer = log_options("newer.log");
    EXPECT_EQ(targets_reading(&of_newer, "g.h", found), 1);
    write_file("damaged.log", "NOT A LOG AT ALL");
    TarvoRunOptions damaged = log_options("damaged.log");
    EXPECT_EQ(targets_reading(&damaged, "g.h", found), 1);
    EXPECT_TRUE(found.empty());
    // A bad tail leaves the records before it.
    write_file("cut.log", log.substr(0, log.size() - 3));
    TarvoRunOptions cut = log_options("cut.log");
    EXPECT_EQ(targets_reading(&cut, "a.c", found), 0);
    EXPECT_EQ(found, (std::vector<std::string>{"a.o"}));
    // Nothing was written, cut, set aside or locked.
    EXPECT_TRUE(read_file(".log") == log);
    EXPECT_TRUE(read_file("newer.log") == newer);
    EXPECT_EQ(read_file("damaged.log"), "NOT A LOG AT ALL");
    EXPECT_EQ(read_file("cut.log").size(), log.size() - 3);
    for (const char* name : {"cut.log.lock", "newer.log.lock", "damaged.log.bad", "damaged.log.lock", "no.log"})
        EXPECT_FALSE(file_exists(name)) << name;
}

}  // namespace
