// Switches, macro=text definitions, goals, MAKEFLAGS and response files, as a
// host passes them to TARVO_ENTRY.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/run_probe.h"
#include "support/temp_dir.h"
#include "support/test_host.h"

using namespace tarvo_test;

namespace {

// Tests that name goals under another makefile write this text there too, since a goal needs a
// rule in whichever makefile is read.
const char ANY_GOAL[] = ".DEFAULT:\n\t@set ARGUMENTS_TEST_GOAL=made\n";

// Copied while the run's instance is still at hand, so that the assertions made after the run need
// nothing of it. Tests compare the makefile's name through makefile_name, a string of its own, not
// through options.
struct RunState {
    tarvo::Options options;
    std::string makefile_name;
    std::vector<std::string> goals;
    std::vector<std::pair<std::string, std::string>> macros;
};

// Runs a build in a directory holding a makefile that makes every goal with a
// silent ".DEFAULT" line run inside the library (and the files given), and
// captures the options, goals and macros the run ended with.
class ArgumentsTest : public ::testing::Test {
protected:
    // A make that starts this test program may export both variables, and their words would then
    // be read ahead of each test's own arguments.
    void SetUp() override {
        write_file("makefile", ANY_GOAL);
        ::unsetenv("MAKEFLAGS");
        ::unsetenv("MAKELEVEL");
    }
    // Tests may return with either variable still set, also when an ASSERT ends them early; gtest
    // calls this in both cases.
    void TearDown() override {
        ::unsetenv("MAKEFLAGS");
        ::unsetenv("MAKELEVEL");
    }

    // Gives the run's exit status and leaves what the probe saw in state. The probe must exist
    // before host.run starts, and environment variables must be set before the call. State is
    // replaced only when the probe is called, as a whole, so the goals and macros of an earlier
    // run don't add up with the new ones.
    int run(std::vector<std::string> args) {
        RunProbe probe([this](tarvo::Instance& r) {
            state = RunState{};
            state.options = r.options;
            state.makefile_name = r.options.makefile_name;
            for (auto* n = r.db.goal_list.head; n; n = n->next) state.goals.emplace_back(n->target->name());
            for (auto* m = r.db.macro_list; m; m = m->next) state.macros.emplace_back(m->name, m->value);
        });
        return host.run(std::move(args));
    }
    // Gives the first entry of that name in list order. The marker for a missing macro differs
    // from the empty string because a definition such as "A=" is valid and gives an empty value.
    std::string macro(const std::string& name) const {
        for (auto& m : state.macros)
            if (m.first == name) return m.second;
        return "<undefined>";
    }

    // gtest builds a new fixture for every TEST_F, so these members start afresh in each test but
    // live on through the several runs of one test. Destruction goes in reverse order, so dir
    // outlasts host.
    TempDir dir;
    TestHost host;
    RunState state;
};

// Builds the exact output expected for a bad argument: usage text, an empty line, then the error.
// The message is passed with its own "\n", the form in which host.messages holds it, so one string
// serves both comparisons.
std::string command_error_output(const std::string& message) {
    return usage_text_crlf() + "\r\nCommand error: " + to_crlf(message);
}

}  // namespace

TEST_F(ArgumentsTest, SwitchLettersSetTheirOptions) {
    // A pointer to member lets one loop check a different option in each case. "-nq" is listed
    // twice because one case checks one flag.
    struct Case {
        std::vector<std::string> args;
        bool tarvo::Options::*flag;
        bool expected;
    };
    const std::vector<Case> cases = {
        {{"-d"}, &tarvo::Options::debug, true},         {{"/I"}, &tarvo::Options::ignore_errors, true},
        {{"-l"}, &tarvo::Options::list_expansions, true}, {{"-N"}, &tarvo::Options::execute, false},
        {{"/n"}, &tarvo::Options::execute, false},      {{"-nq"}, &tarvo::Options::question, true},
        {{"-nq"}, &tarvo::Options::execute, false},     {{"-q"}, &tarvo::Options::question, true},
        {{"-s"}, &tarvo::Options::silent, true},        {{"-T"}, &tarvo::Options::touch, true},
        {{"-p", "-r"}, &tarvo::Options::execute, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        EXPECT_EQ(run(c.args), 0);
        EXPECT_EQ(state.options.*c.flag, c.expected);
    }
}

TEST_F(ArgumentsTest, MakefileNameForms) {
    write_file("sub.mak", "");
    // A file whose name looks like a switch: after a bare "-f" the next word is taken as the name,
    // so "-s" must be opened as a makefile and must not turn on silent.
    write_file("-s", "");
    EXPECT_EQ(run({"-f", "sub.mak"}), 0);
    EXPECT_EQ(state.makefile_name, "sub.mak");
    EXPECT_EQ(run({"-fsub.mak"}), 0);
    EXPECT_EQ(state.makefile_name, "sub.mak");
    EXPECT_EQ(run({"-f", "-s"}), 0);
    EXPECT_EQ(state.makefile_name, "-s");
    EXPECT_FALSE(state.options.silent);
}

// Where a word comes from (argument, MAKEFLAGS, response file) changes
// nothing in how it is read.
enum class Source { arguments, makeflags, response_file };

TEST_F(ArgumentsTest, DashWordsCombineSwitchesAndSlashWordsAreSwitchesOnlyWhereNoPathCanBe) {
    struct Case {
        std::vector<std::string> words;
        bool execute;
        bool silent;
        bool question;
        const char* makefile;
        std::vector<std::string> goals;
    };
    // After a dash, letters combine until "f", which takes the rest as a name: "-nfsub.mak" is -n
    // and then -f with "sub.mak". After a slash there is one switch at most. "/fsub.mak" is a
    // switch, but the second slash in "/fsub/x.mak" makes it a path and so a goal; "/nq" and
    // "/Zap" are goals as well.
    const std::vector<Case> cases = {
        {{"-sn"}, false, true, false, "makefile", {}},
        {{"-Snq"}, false, true, true, "makefile", {}},
        {{"-nfsub.mak"}, false, false, false, "sub.mak", {}},
        {{"-nf", "sub.mak", "g"}, false, false, false, "sub.mak", {"g"}},
        {{"-fn"}, true, false, false, "n", {}},  // the letters after f are the name
        {{"/n"}, false, false, false, "makefile", {}},
        {{"/S"}, true, true, false, "makefile", {}},
        {{"/fsub.mak"}, true, false, false, "sub.mak", {}},
        {{"/F", "sub.mak"}, true, false, false, "sub.mak", {}},
        {{"/foo"}, true, false, false, "oo", {}},  // one part after "/f": still the switch
        {{"-n", "/Zap"}, false, false, false, "makefile", {"/Zap"}},
        {{"/src/zlib/trees.o"}, true, false, false, "makefile", {"/src/zlib/trees.o"}},
        {{"/fsub/x.mak"}, true, false, false, "makefile", {"/fsub/x.mak"}},
        {{"/nq"}, true, false, false, "makefile", {"/nq"}},  // never combined
        {{"/1"}, true, false, false, "makefile", {"/1"}},
    };
    // "-fn" and "/foo" select makefiles named "n" and "oo", so these must exist for the runs to
    // end with 0.
    for (const char* name : {"sub.mak", "n", "oo"}) write_file(name, ANY_GOAL);
    for (Source source : {Source::arguments, Source::makeflags, Source::response_file}) {
        for (const Case& c : cases) {
            std::string joined;
            for (const std::string& w : c.words) joined += (joined.empty() ? "" : " ") + w;
            SCOPED_TRACE(joined + " from source " + std::to_string(static_cast<int>(source)));
            std::vector<std::string> args = c.words;
            // The words must come from the variable alone, hence the emptied argument list.
            // MAKELEVEL is still unset from SetUp, so the words are not taken for GNU make's.
            if (source == Source::makeflags) {
                ::setenv("MAKEFLAGS", joined.c_str(), 1);
                args.clear();
            } else if (source == Source::response_file) {
                write_file("args.rsp", joined);
                args = {"@args.rsp"};
            }
            EXPECT_EQ(run(args), 0);
            ::unsetenv("MAKEFLAGS");
            EXPECT_EQ(state.options.execute, c.execute);
            EXPECT_EQ(state.options.silent, c.silent);
            EXPECT_EQ(state.options.question, c.question);
            EXPECT_EQ(state.makefile_name, c.makefile);
            EXPECT_EQ(state.goals, c.goals);
        }
    }
    // An "=" makes a slash word a definition before it can be read as a switch or a goal: "/D="
    // defines an empty macro "/D" and doesn't turn on debug. "/=v" is valid, with "/" as its name,
    // whereas "=x" has no name and is an error.
    EXPECT_EQ(run({"/CC=x", "/D=", "/=v"}), 0);
    EXPECT_EQ(macro("/CC"), "x");
    EXPECT_EQ(macro("/D"), "");
    EXPECT_EQ(macro("/"), "v");
    EXPECT_TRUE(state.goals.empty());
}

TEST_F(ArgumentsTest, GnuMakeWordsInMakeflagsAreSkippedOrReadAsTheyMean) {
    struct Case {
        const char* makeflags;
        const char* makelevel;  // nullptr: not set
        bool execute;
        bool silent;
        bool keep_going;
        std::vector<std::string> goals;
        // The -d notes: a word as it stands, a letter as "'x'".
        std::vector<std::string> skipped;
    };
    // In the first case everything from "--" on is skipped, so its "-n" leaves execute true and
    // VAR stays undefined. The letters are read as flags only when MAKELEVEL is set and not empty
    // and the first word consists of letters alone: "s2" stays a goal, and so does "ks" after
    // "-n".
    const std::vector<Case> cases = {
        {"s -j2 --jobserver-auth=3,4 -- VAR=value -n", "1", true, true, false, {},
         {"-j2", "--jobserver-auth=3,4", "--", "VAR=value", "-n"}},
        {"-n -j --no-print-directory g", "1", false, false, false, {"g"}, {"-j", "--no-print-directory"}},
        // GNU make's flags, letter by letter: those meaning the same are taken.
        {"ks -n", "2", false, true, true, {}, {}},
        {"n", "1", false, false, false, {}, {}},
        {"kwBe", "1", true, false, true, {}, {"'w'", "'B'", "'e'"}},
        {"iqt", "1", true, false, false, {}, {}},
        // GNU make's dash words that would read as other switches here.
        {"w -j4 -l2 -I/tmp/inc -Itmp -Otarget -O", "1", true, false, false, {},
         {"'w'", "-j4", "-l2", "-I/tmp/inc", "-Itmp", "-Otarget", "-O"}},
        {"-n ks", "2", false, false, false, {"ks"}, {}},  // letters only count as GNU make's first word
        {"s -j16", nullptr, true, false, false, {"s"}, {"-j16"}},  // not run by GNU make: a goal
        {"s", "", true, false, false, {"s"}, {}},
        {"s2 -n", "1", false, false, false, {"s2"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.makeflags);
        ::setenv("MAKEFLAGS", c.makeflags, 1);
        if (c.makelevel) ::setenv("MAKELEVEL", c.makelevel, 1);
        else ::unsetenv("MAKELEVEL");
        // The comparison of host.text() below is exact, so text left from the previous case would
        // make it fail.
        host.clear();
        EXPECT_EQ(run({"-d"}), 0);
        EXPECT_EQ(state.options.execute, c.execute);
        EXPECT_EQ(state.options.silent, c.silent);
        EXPECT_EQ(state.options.keep_going, c.keep_going);
        EXPECT_EQ(state.goals, c.goals);
        EXPECT_EQ(macro("VAR"), "<undefined>");
        // Notes are expected in the order of the words. An entry that starts with a quote stands
        // for a single letter, which has a differently worded note.
        std::string lines;
        for (const std::string& w : c.skipped) {
            if (w[0] == '\'') lines += "MAKEFLAGS letter " + w + " belongs to GNU make; skipped\n";
            else lines += "MAKEFLAGS word '" + w + "' belongs to GNU make; skipped\n";
        }
        EXPECT_EQ(host.text(), lines);
        host.clear();
        EXPECT_EQ(run({}), 0);  // without -d, no line
        EXPECT_EQ(host.text().find("belongs to GNU make"), std::string::npos);
    }
    // i, q and t letters mean -i, -q and -t.
    ::setenv("MAKEFLAGS", "iqt", 1);
    ::setenv("MAKELEVEL", "1", 1);
    // The case table has no columns for these three options, so they are checked in a run of their
    // own.
    run({});
    EXPECT_TRUE(state.options.ignore_errors);
    EXPECT_TRUE(state.options.question);
    EXPECT_TRUE(state.options.touch);
    // Without MAKELEVEL GNU make's dash words are read as switches here.
    ::unsetenv("MAKELEVEL");
    ::setenv("MAKEFLAGS", "-Otarget", 1);
    host.clear();
    EXPECT_EQ(run({}), 1);
    EXPECT_EQ(host.output, command_error_output("undefined switch '-Otarget'\n"));
    // A word of GNU make's form on the command line is still an error.
    ::unsetenv("MAKEFLAGS");
    host.clear();
    EXPECT_EQ(run({"-j2"}), 1);
    EXPECT_EQ(host.output, command_error_output("undefined switch '-j2'\n"));
}

TEST_F(ArgumentsTest, DefinitionsAreProtectedAndTheFirstWins) {
    // "@" would begin a response reference on the command line; MAKEFLAGS words are never one.
    ::setenv("MAKEFLAGS", "@=fixed", 1);
    // "B=b=c" is split at its first "=", so the value keeps the second one. Of the two definitions
    // of C the earlier stands, and the later one is no error.
    EXPECT_EQ(run({"A=", "B=b=c", "C=1", "C=2"}), 0);
    EXPECT_EQ(macro("A"), "");
    EXPECT_EQ(macro("B"), "b=c");
    EXPECT_EQ(macro("C"), "1");
    EXPECT_EQ(macro("@"), "fixed");  // the predefined value does not replace it
    EXPECT_EQ(macro("<"), "$<");
}

TEST_F(ArgumentsTest, GoalsKeepOrderWithoutRepeats) {
    // "X" repeats "x" because goals are compared without regard to case; the spelling and place of
    // the first one are kept.
    EXPECT_EQ(run({"x", "b", "X", "a"}), 0);
    EXPECT_EQ(state.goals, (std::vector<std::string>{"x", "b", "a"}));
}

TEST_F(ArgumentsTest, ArgumentErrors) {
    struct Case {
        const char* argument;
        const char* message;
    };
    // The message quotes the whole word, not the letter at fault, wherever in the word that letter
    // stands. "/x" is an error although "/Zap" and "/1" are goals: a slash and a single unknown
    // letter is taken for a mistyped switch.
    for (const Case& c : {Case{"-x", "undefined switch '-x'\n"}, Case{"-", "undefined switch '-'\n"},
                          Case{"/", "undefined switch '/'\n"}, Case{"=x", "bad macro definition '=x'\n"},
                          Case{"-nx", "undefined switch '-nx'\n"}, Case{"-xn", "undefined switch '-xn'\n"},
                          Case{"-s-", "undefined switch '-s-'\n"}, Case{"/x", "undefined switch '/x'\n"}}) {
        SCOPED_TRACE(c.argument);
        host.clear();
        EXPECT_EQ(run({c.argument}), 1);
        EXPECT_EQ(host.output, command_error_output(c.message));
        // An ASSERT, since the next line indexes the vector and must not run when it is empty.
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].text, c.message);
    }
}

TEST_F(ArgumentsTest, LongArgumentCrossesTheOutputBuffer) {
    std::string arg = "-x" + std::string(3000, 'y');
    EXPECT_EQ(run({arg}), 1);
    EXPECT_EQ(host.output, command_error_output("undefined switch '" + arg + "'\n"));
    // The argument is 3002 characters long, so the output has to arrive in several pieces; the
    // message record still carries the text in one.
    for (const std::string& piece : host.pieces) EXPECT_LE(piece.size(), 1024u);
    EXPECT_EQ(host.messages.at(0).text, "undefined switch '" + arg + "'\n");  // not cut at 255
}

TEST_F(ArgumentsTest, MakeflagsWordsComeBeforeTheArguments) {
    ::setenv("MAKEFLAGS", " -n\tCC=a  first @notaresponse ", 1);
    // CC keeps "a" because the words of MAKEFLAGS are read first and the first definition wins.
    // Leading, doubled and trailing blanks yield no empty goals, and "@notaresponse" stays a plain
    // goal.
    EXPECT_EQ(run({"CC=b", "second"}), 0);
    EXPECT_FALSE(state.options.execute);
    EXPECT_EQ(macro("CC"), "a");
    EXPECT_EQ(state.goals, (std::vector<std::string>{"first", "@notaresponse", "second"}));
}

TEST_F(ArgumentsTest, MakeflagsEndingInBareFTakesTheFirstArgument) {
    write_file("other.mak", ANY_GOAL);
    ::setenv("MAKEFLAGS", "-f", 1);
    // The two sources form one sequence of words, so a "-f" at the end of MAKEFLAGS takes
    // "other.mak" from the command line.
    EXPECT_EQ(run({"other.mak", "goal"}), 0);
    EXPECT_EQ(state.makefile_name, "other.mak");
    EXPECT_EQ(state.goals, (std::vector<std::string>{"goal"}));
}

TEST_F(ArgumentsTest, ResponseFileWordsQuotesAndCtrlZ) {
    // A doubled quote is no escape: 'it''s' closes after "it" and opens a new word "s". Ctrl-Z
    // ends the text, so "ignored" must not turn up among the goals.
    write_file("args.rsp", "-n \"my target\" 'it''s'\r\nall\x1A ignored");
    EXPECT_EQ(run({"@args.rsp", "last"}), 0);
    EXPECT_FALSE(state.options.execute);
    EXPECT_EQ(state.goals, (std::vector<std::string>{"my target", "it", "s", "all", "last"}));
}

TEST_F(ArgumentsTest, ResponseReferencesNestAndVariablesComeFirst) {
    write_file("outer.rsp", "one @inner.rsp");
    write_file("inner.rsp", "two @FROMENV");
    ::setenv("FROMENV", "three", 1);
    // A file with the variable's name, there to show which is tried first: had the file won, the
    // goal would be "not-this".
    write_file("FROMENV", "not-this");
    EXPECT_EQ(run({"@outer.rsp"}), 0);
    ::unsetenv("FROMENV");
    EXPECT_EQ(state.goals, (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(ArgumentsTest, ResponseFilesThatCannotBeUsed) {
    // A file that refers to itself must end in an error, not in endless expansion. Like it, the
    // oversized file, the directory and the endless device give the same message as a missing
    // file.
    write_file("self.rsp", "@self.rsp");
    write_file("big.rsp", std::string(65535, 'a'));
    ASSERT_EQ(::mkdir("adir", 0755), 0);
    // Compared again after the loop, so that a descriptor left open on any of the five failures
    // shows.
    const std::vector<std::string> opens_before = open_descriptors();
    for (const char* ref : {"@missing.rsp", "@self.rsp", "@big.rsp", "@adir", "@/dev/zero"}) {
        SCOPED_TRACE(ref);
        host.clear();
        EXPECT_EQ(run({ref}), 1);
        EXPECT_EQ(host.output, command_error_output("can't expand response file\n"));
    }
    EXPECT_EQ(open_descriptors(), opens_before);
}

TEST_F(ArgumentsTest, ResponseFileJustUnderTheLimitIsRead) {
    // 65532 blanks and "ok" make 65534 bytes, one fewer than the 65535 refused in the previous
    // test; the pair pins the limit from both sides.
    write_file("edge.rsp", std::string(65532, ' ') + "ok");
    EXPECT_EQ(run({"@edge.rsp"}), 0);
    EXPECT_EQ(state.goals, (std::vector<std::string>{"ok"}));
}

TEST_F(ArgumentsTest, SecondRunSeesNothingOfTheFirst) {
    EXPECT_EQ(run({"-n", "-s", "CC=one", "goal"}), 0);
    // Run without arguments in the same process: an option, macro or goal kept from the first run
    // would show here.
    EXPECT_EQ(run({}), 0);
    EXPECT_TRUE(state.options.execute);
    EXPECT_FALSE(state.options.silent);
    EXPECT_EQ(macro("CC"), "<undefined>");
    EXPECT_TRUE(state.goals.empty());
}

TEST_F(ArgumentsTest, ResponseTextWordSplitting) {
    struct Case {
        std::string text;
        std::vector<std::string> goals;
    };
    // The first text is built with an explicit length, as a plain literal would end at its first
    // NUL. "\x1A" is cut off from "cd" because both letters would count as hex digits of the
    // escape. In the last case "@more" causes another pass, and by then "@quoted" has lost its
    // quotes and is expanded too.
    const std::vector<Case> cases = {
        {std::string("a\0b\0\0c", 6), {"a", "b", "c"}},       // NUL separates, like a blank
        {"\"ab\x1A" "cd\" ef", {"ab"}},                       // Ctrl-Z ends the text inside quotes too
        {"\"a\"b 'c d'\"e\"", {"a", "b", "c d", "e"}},        // a word starts right after a closing quote
        {"a\"b c\" d", {"a\"b", "c\"", "d"}},                 // quotes inside a word are ordinary
        {"'say \"hi\"", {"say \"hi\""}},                      // an unclosed quote runs to the end
        {"a\vb\fc", {"a\vb\fc"}},                             // only blank, tab, CR, LF and NUL separate
        {"\"@quoted\" x", {"@quoted", "x"}},                  // a quoted "@" word alone asks for no pass
        {"\"@quoted\" @more", {"from quoted", "from more"}},  // but in a later pass it is a reference
    };
    write_file("quoted", "'from quoted'");
    write_file("more", "'from more'");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write_file("args.rsp", c.text);
        EXPECT_EQ(run({"@args.rsp"}), 0);
        EXPECT_EQ(state.goals, c.goals);
    }
}

TEST_F(ArgumentsTest, MakeflagsEdgeCases) {
    struct Case {
        const char* makeflags;
        std::vector<std::string> args;
        std::vector<std::string> goals;
        bool execute;
    };
    // Vertical tab and form feed separate words in MAKEFLAGS, though they are ordinary characters
    // in a response file.
    for (const Case& c : {Case{"", {"g"}, {"g"}, true},
                          Case{" \t\n\v\f\r", {"g"}, {"g"}, true},
                          Case{"\v-n\fone\rtwo", {}, {"one", "two"}, false},
                          Case{"-f -n", {"g"}, {"g"}, true}}) {  // bare -f, then the makefile "-n"
        SCOPED_TRACE(c.makeflags);
        write_file("-n", ANY_GOAL);
        ::setenv("MAKEFLAGS", c.makeflags, 1);
        EXPECT_EQ(run(c.args), 0);
        EXPECT_EQ(state.goals, c.goals);
        EXPECT_EQ(state.options.execute, c.execute);
    }
    // Words of MAKEFLAGS meet the same argument errors.
    ::setenv("MAKEFLAGS", "ok -z", 1);
    EXPECT_EQ(run({}), 1);
    EXPECT_EQ(host.output, command_error_output("undefined switch '-z'\n"));
}

TEST_F(ArgumentsTest, BareFAtTheEndNamesTheEmptyMakefile) {
    for (bool from_makeflags : {false, true}) {
        SCOPED_TRACE(from_makeflags);
        host.clear();
        if (from_makeflags) ::setenv("MAKEFLAGS", "-f", 1);
        // With MAKEFLAGS the argument list must be empty, or its first word would become the
        // makefile's name.
        EXPECT_EQ(run(from_makeflags ? std::vector<std::string>{} : std::vector<std::string>{"-n", "-f"}), 1);
        // The switch itself is accepted and the run fails only on reading the makefile, so there
        // is no usage text and no "Command error", and the message carries neither file nor line.
        EXPECT_EQ(host.output, "Error: can't read makefile ''\r\n");
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].text, "can't read makefile ''");
        EXPECT_FALSE(host.messages[0].has_file);
        EXPECT_EQ(host.messages[0].line, -1);
    }
}
