// tarvo -C: the build runs in another directory, tarvo itself stays where
// it started, and GNU make's lines around the build tell editors where the
// relative names of its diagnostics are.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/json_value.h"
#include "support/temp_dir.h"

using namespace tarvo_test;

namespace {

CommandResult tarvo(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    args.insert(args.begin(), TARVO_CLI);
    return run_command(args, env);
}

std::string absolute(const std::string& name) { return std::filesystem::canonical(name).string(); }

// A project in a/b, and a decoy makefile where tarvo starts.
class CliDirectory : public ::testing::Test {
protected:
    CliDirectory() {
        std::filesystem::create_directories("a/b");
        write_file("a/b/makefile", "all:\n\t@/bin/pwd\n\t@echo $(PWD)\n");
        write_file("makefile", "all:\n\t@echo wrong directory\n");
        project = absolute("a/b");
    }
    std::string entering() const { return "tarvo: Entering directory '" + project + "'\n"; }
    std::string leaving() const { return "tarvo: Leaving directory '" + project + "'\n"; }

    TempDir dir;
    std::string project;
};

}  // namespace

TEST_F(CliDirectory, EveryFormWhereverItStandsAndSeveralEachFromTheOneBefore) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-C", "a/b"}, {"-Ca/b"}, {"--directory=a/b"}, {"--directory", "a/b"}, {"all", "-C", "a/b"},
             {"--json", "all", "-Ca/b"}, {"-C", "a", "-C", "b"}, {"-Ca", "--directory", "b"},
             {"-C", "a/", "--directory=b"}, {"-C", "a", "-C", "../a/b"}, {"-C", "elsewhere", "-C", project},
             {"-j", "2", "-C", "a/b"}}) {
        std::string typed;
        for (const std::string& a : args) typed += " " + a;
        SCOPED_TRACE(typed);
        CommandResult r = tarvo(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, entering() + project + "\n" + project + "\n" + leaving());
        EXPECT_EQ(r.err, "");
    }
}

// No lines under -s, and none where standard output holds a product.
TEST_F(CliDirectory, NoDirectoryLinesUnderSilentOrForAProduct) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
    };
    for (const Case& c : {Case{{"-s"}, {}}, Case{{"-is"}, {}}, Case{{"/S"}, {}}, Case{{}, {"MAKEFLAGS=-s"}},
                          // GNU make's flags, which the library reads under GNU make.
                          Case{{}, {"MAKEFLAGS=ks -Idir", "MAKELEVEL=1"}}}) {
        SCOPED_TRACE(c.args.empty() ? c.env[0] : c.args[0]);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {"-C", "a/b"});
        CommandResult r = tarvo(args, c.env);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("directory '"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(project), std::string::npos) << r.out;
    }
    // Under GNU make its -I word is skipped, and the letters of a goal
    // name are no switches without it.
    for (const std::vector<std::string>& env : std::vector<std::vector<std::string>>{
             {"MAKEFLAGS=w -Isrc", "MAKELEVEL=1"}}) {
        SCOPED_TRACE(env[0]);
        CommandResult r = tarvo({"-C", "a/b"}, env);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("directory '"), std::string::npos) << r.out;
    }
    for (const char* product : {"--graph", "--targets", "--preview", "--compdb"}) {
        SCOPED_TRACE(product);
        CommandResult r = tarvo({product, "-C", "a/b"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("directory '"), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find("directory '"), std::string::npos) << r.err;
    }
    // A directory that cannot be used prints none either: the error says why.
    CommandResult missing = tarvo({"-C", "missing"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "tarvo: error: can't use directory 'missing': no such file or directory\n");
}

TEST_F(CliDirectory, CompdbIsWrittenThereWithItAsTheEntriesDirectory) {
    write_file("a/b/makefile", "x.o: x.c\n\tcc -c x.c -o x.o\n");
    write_file("a/b/x.c", "int x;\n");
    CommandResult r = tarvo({"-C", "a/b", "--compdb"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(file_exists("compile_commands.json"));
    std::optional<Json> db = parse_json(read_file("a/b/compile_commands.json"));
    ASSERT_TRUE(db && db->kind == Json::ARRAY && db->array.size() == 1u) << read_file("a/b/compile_commands.json");
    EXPECT_EQ(db->array[0]["directory"].text, project);
    EXPECT_EQ(db->array[0]["file"].text, "x.c");
}

// A file tarvo's own options name is taken from where tarvo started.
TEST_F(CliDirectory, TheTraceFileIsTakenFromWhereTarvoStarted) {
    CommandResult r = tarvo({"--trace=trace.json", "-C", "a/b"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, entering() + project + "\n" + project + "\n" + leaving());
    EXPECT_TRUE(parse_json(read_file("trace.json"))) << read_file("trace.json");
    EXPECT_FALSE(file_exists("a/b/trace.json"));
}

// The note after a reading error quotes the makefile line of the build's
// directory, not the decoy's.
TEST_F(CliDirectory, ADiagnosticNamesTheFileAsTheBuildReadsIt) {
    write_file("a/b/makefile", "CC := cc\n");
    write_file("makefile", "# CC := cc, but not here\n");
    CommandResult r = tarvo({"-C", "a/b"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, entering() + leaving());
    EXPECT_EQ(r.err, "makefile:1: error: '=' is not a valid filename char\n"
                     "note: ':=' is not part of this makefile dialect; see "
                     "docs/makefiles.md#assignment-operators\n");
}

TEST_F(CliDirectory, AnOptionWithoutADirectoryIsAnErrorAndLowerCaseCIsNoOption) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    for (const Case& c : {Case{{"-C"}, "tarvo: -C needs a directory name: -C DIR\n"},
                          Case{{"all", "-C", ""}, "tarvo: -C needs a directory name: -C DIR\n"},
                          Case{{"--directory"}, "tarvo: --directory needs a directory name: --directory=DIR\n"},
                          Case{{"--directory="}, "tarvo: --directory needs a directory name: --directory=DIR\n"},
                          Case{{"-c", "a/b"},
                               "tarvo: error: unknown option '-c' (tarvo --help lists them)\n"}}) {
        SCOPED_TRACE(c.args[0]);
        CommandResult r = tarvo(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}
