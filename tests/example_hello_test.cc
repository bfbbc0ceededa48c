// The hello example, built by the command-line host in a copy of its
// directory: a full build, a rebuild of only what a touch changed, a clean;
// and the headers its compiler reports, which the makefile never names.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <time.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

using namespace tarvo_test;

namespace {

struct Result {
    int status;
    std::string output;
};

Result run_tarvo(const std::string& arguments) {
    std::string command = std::string("'") + TARVO_CLI + "' " + arguments + " 2>&1";
    Result result{-1, ""};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[512];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string program_output(const std::string& program) {
    std::string output;
    FILE* pipe = ::popen(program.c_str(), "r");
    if (!pipe) return output;
    char buffer[256];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    ::pclose(pipe);
    return output;
}

// The example's sources only: a build run in the source tree leaves its
// outputs there, and they must not make the copy up to date.
void copy_example_sources(const std::string& to) {
    for (const auto& entry : std::filesystem::directory_iterator(std::string(TARVO_SOURCE_DIR) + "/examples/hello")) {
        std::string name = entry.path().filename().string();
        std::string extension = entry.path().extension().string();
        if (name == "makefile" || extension == ".c" || extension == ".h")
            std::filesystem::copy(entry.path(), to + "/" + name);
    }
}

}  // namespace

// The times are set by hand here, outputs' too, which the build log would
// take for changes made outside the build: the makefile's own rules alone
// are under test.
TEST(ExampleHello, BuildsRebuildsWhatChangedAndCleans) {
    TempDir dir;
    copy_example_sources(dir.path());

    Result built = run_tarvo("--no-build-log");
    ASSERT_EQ(built.status, 0) << built.output;
    EXPECT_EQ(built.output,
              "cc -O2 -Wall -MMD -c hello.c\n"
              "cc -O2 -Wall -MMD -c greet.c\n"
              "cc -o hello hello.o greet.o \n");
    EXPECT_EQ(program_output("./hello"), "Hello, world!\n");

    // Fixed times, so that the touch is newer whatever the clock's grain.
    for (const char* source : {"hello.c", "greet.c", "greet.h", "makefile"}) set_mtime(source, 1000000000);
    for (const char* object : {"hello.o", "greet.o"}) set_mtime(object, 1000000010);
    set_mtime("hello", 1000000020);
    Result again = run_tarvo("--no-build-log");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.output, "Target 'hello' is up to date\n");

    set_mtime("greet.c", 1000000030);
    Result rebuilt = run_tarvo("--no-build-log");
    EXPECT_EQ(rebuilt.status, 0);
    EXPECT_EQ(rebuilt.output,
              "cc -O2 -Wall -MMD -c greet.c\n"
              "cc -o hello hello.o greet.o \n");

    Result cleaned = run_tarvo("--no-build-log clean");
    EXPECT_EQ(cleaned.status, 0);
    EXPECT_EQ(cleaned.output, "del hello *.o *.d\n");
    for (const char* gone : {"hello", "hello.o", "greet.o", "greet.d"}) EXPECT_FALSE(file_exists(gone)) << gone;
    for (const char* kept : {"hello.c", "greet.c", "greet.h", "makefile"}) EXPECT_TRUE(file_exists(kept)) << kept;
}

// The header is named nowhere in the makefile: the log has it from the
// compiler's depfiles, and a touch of it remakes both objects.
TEST(ExampleHello, ATouchedHeaderTheMakefileDoesNotNameRemakesItsObjects) {
    TempDir dir;
    copy_example_sources(dir.path());
    ASSERT_EQ(run_tarvo("").status, 0);
    EXPECT_TRUE(file_exists(".tarvo_log"));
    EXPECT_EQ(run_tarvo("").output, "Target 'hello' is up to date\n");
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    set_mtime("greet.h", now.tv_sec, now.tv_nsec);
    Result rebuilt = run_tarvo("");
    EXPECT_EQ(rebuilt.status, 0);
    EXPECT_EQ(rebuilt.output,
              "cc -O2 -Wall -MMD -c hello.c\n"
              "cc -O2 -Wall -MMD -c greet.c\n"
              "cc -o hello hello.o greet.o \n");
    EXPECT_EQ(run_tarvo("").output, "Target 'hello' is up to date\n");
}

TEST(ExampleHello, ACompileErrorFailsTheBuild) {
    TempDir dir;
    copy_example_sources(dir.path());
    write_file("greet.c", "this is not C\n");
    Result built = run_tarvo("");
    EXPECT_EQ(built.status, 1);
    EXPECT_NE(built.output.find("cc --- errorlevel 1\n"), std::string::npos) << built.output;
    EXPECT_FALSE(file_exists("hello"));
}
