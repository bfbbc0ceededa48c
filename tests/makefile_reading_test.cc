// Reading makefiles as a host sees it: the -l listing, the diagnostics with
// their line numbers and MessageRecords, and the goals the driver reports.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_host.h"

using namespace tarvo_test;

namespace {

// Builds the text a run prints for goals that need no work, one line per name in the order given.
// The tests compare it with the whole of host.text(), so an extra line, a missing one or another
// order fails. The names are printed as passed, so their letter case counts.
std::string up_to_date(std::initializer_list<const char*> goals) {
    std::string s;
    for (const char* g : goals) s += std::string("Target '") + g + "' is up to date\n";
    return s;
}

// Pins the two expansions of a command line. Reading turns $(B) into 12, because A was still 1
// when B was defined, while $(CL) gives 3, the value of A by then. Reading leaves $$ and $@ alone
// and turns $(@) into $@; running then makes them $ and all.
TEST(MakefileReading, LinesAreExpandedWhenReadAndListed) {
    TempDir dir;
    // The blank before the backslash stays, and the line break with the next line's indentation
    // gives one more, hence two blanks before "continued". An escaped # is kept without its
    // backslash or exclamation mark, while a plain one cuts the line, together with the blanks
    // before it.
    write_file("makefile",
               "A = 1\n"
               "B = $(A)2   # the value ends before the blanks\n"
               "A = 3\n"
               "all: ; echo $(B) $$ $@ $(@) $* $< $? $** $(CL) [$(NOT_DEFINED)]\n"
               "\tcmd $$$$ \\\n"
               "      continued # comment\n"
               "\t\\# kept !# too\n");
    TestHost host;
    // The listing shows each line once, as expanded when read; the echo of -n
    // then shows the same command lines expanded a second time, when they run.
    EXPECT_EQ(host.run({"-n", "-l", "CL=$(A)"}), 0);
    // In the echoed line $< gives "all." while $? and $** are empty, which leaves the three blanks
    // before the 3.
    EXPECT_EQ(host.text(),
              "A = 1\n"
              "B = 12\n"
              "A = 3\n"
              "all: ; echo 12 $$ $@ $@ $* $< $? $** 3 []\n"
              "\tcmd $$$$  continued\n"
              "\t# kept # too\n"
              "echo 12 $ all all all all.   3 []\n"
              "cmd $$  continued\n"
              "# kept # too\n");
    // Checks the raw output, where the first line feed must be the second half of a "\r\n".
    // Without any such pair, npos + 1 wraps to 0 and the comparison fails too.
    EXPECT_EQ(host.output.find('\n'), host.output.find("\r\n") + 1);
}

TEST(MakefileReading, WithoutListingNothingIsPrintedButTheGoals) {
    TempDir dir;
    write_file("makefile", "A = 1\nall: $(A)\n\tcmd\n");
    // The dependency $(A) is the file named 1. Both files get the same time, and equal times count
    // as up to date, so cmd must not start although -n is not given.
    for (const char* name : {"1", "all"}) {
        write_file(name, "");
        set_mtime(name, 1000000000);
    }
    TestHost host;
    EXPECT_EQ(host.run({}), 0);
    EXPECT_EQ(host.text(), up_to_date({"all"}));
}

// -l lists while reading only: the second expansion of the command lines,
// when they run, lists nothing (the echo is the command's own).
TEST(MakefileReading, ListingPrintsNothingWhenTheCommandsRun) {
    TempDir dir;
    // The included file opens with a command line, which continues the commands of "all" begun in
    // the including file. Its leading @ keeps it from being echoed, so a second listing at run
    // time would show up as an extra line.
    write_file("inc.mak", "\t@set SEEN=$@ $*\n");
    write_file("makefile", "all:\n\tset MADE=$@\ninclude inc.mak\n");
    TestHost host;
    EXPECT_EQ(host.run({"-l"}), 0);
    EXPECT_EQ(host.text(), "all:\n\tset MADE=$@\ninclude inc.mak\n\t@set SEEN=$@ $*\nset MADE=all\n");
    ASSERT_EQ(host.targets.size(), 1u);
    EXPECT_EQ(host.targets[0], "all");
}

// Traces "echo $(D) $(V).": the values give "x$ v$.", then "$ " and "$." are both references to
// undefined macros, which leaves "xv".
TEST(MakefileReading, DollarAtTheEndOfATextStays) {
    TempDir dir;
    write_file("makefile", "D = x$\nall: ; echo $(D)\n\techo $(V)\n\techo $(D) $(V).\n\tcmd $");
    TestHost host;
    EXPECT_EQ(host.run({"-n", "-l", "V=v$"}), 0);
    // Only at the very end does it stay: a value's "$" followed by more text
    // refers to the macro named by the next character (" " and ".": empty).
    // The command lines keep their last "$" when expanded again to run.
    EXPECT_EQ(host.text(), "D = x$\nall: ; echo x$\n\techo v$\n\techo xv\n\tcmd $\n"
                           "echo x$\necho v$\necho xv\ncmd $\n");
}

// Runs three makefiles that end without a line feed, since the last line may be a rule, a command
// or a mistake, and each must be handled as if the line feed were there.
TEST(MakefileReading, TheLastLineWithoutLineFeedIsRecorded) {
    TempDir dir;
    write_file("makefile", "only: x");
    for (const char* name : {"x", "only"}) {
        write_file(name, "");
        set_mtime(name, 1000000000);
    }
    TestHost host;
    EXPECT_EQ(host.run({}), 0);
    EXPECT_EQ(host.text(), up_to_date({"only"}));
    write_file("makefile", "all:\n\techo last");
    host.clear();
    EXPECT_EQ(host.run({"-n"}), 0);
    EXPECT_EQ(host.text(), "echo last\n");
    // The error is the whole expected output: cmd is not even echoed, because the makefile is read
    // to its end before a command starts.
    write_file("makefile", "all:\n\tcmd\nwrong");
    host.clear();
    EXPECT_EQ(host.run({}), 1);
    EXPECT_EQ(host.text(), "Error on line 3: unrecognized target 'wrong'\n");
}

// All targets on the first ordinary rule line become goals. "B b" is one target, as names are
// compared without regard to case, so the default goals are a and B.
TEST(MakefileReading, GoalsFromTheFirstRuleLine) {
    TempDir dir;
    write_file("makefile", ".DEFAULT:\n\techo default for $@\n# comment\na B b: c\nd:\n");
    for (const char* name : {"a", "B", "c", "d"}) {
        write_file(name, "");
        set_mtime(name, 1000000000);
    }
    TestHost host;
    EXPECT_EQ(host.run({"-n"}), 0);
    EXPECT_EQ(host.text(), up_to_date({"a", "B"}));
    host.clear();
    // A finds the target written as a, but the message keeps the spelling the host gave.
    EXPECT_EQ(host.run({"-n", "d", "A"}), 0);
    EXPECT_EQ(host.text(), up_to_date({"d", "A"}));
    // .DEFAULT was recorded with its commands, not as a goal.
    host.clear();
    // No rule and no file exists for e, so the commands of .DEFAULT are used, with $@ standing for
    // e.
    EXPECT_EQ(host.run({"-n", "e"}), 0);
    EXPECT_EQ(host.text(), "echo default for e\n");
}

// A rule line that names .PHONY is passed over when the default goals are chosen, and -d prints
// one note for each such line. The next line without it supplies the goals, and all of its targets
// count, as x and y show.
TEST(MakefileReading, PhonyIsNeverADefaultGoal) {
    const std::string NOTE = "'.PHONY' is never a default goal; the goals come from a later rule line\n";
    struct Case {
        const char* makefile;
        std::vector<std::string> args;
        std::string output;
    };
    // In the ".PHONY x: y" case the whole line is passed over, so x is no goal either, and y,
    // which does not exist, is not complained about.
    const std::vector<Case> cases = {
        {".PHONY: all clean\nall:\n\techo all\nclean:\n\techo clean\n", {"-n"}, "echo all\n"},
        {".PHONY: all clean\nall:\n\techo all\nclean:\n\techo clean\n", {"-n", "-d"}, NOTE + "echo all\n"},
        {".PHONY: clean\n.PHONY: x\nx y: ; echo $@\nclean:\n\techo clean\n", {"-n", "-d"},
         NOTE + NOTE + "echo x\necho y\n"},
        {".PHONY x: y\nz:\n\techo z\n", {"-n"}, "echo z\n"},
        // Goals named by the host: .PHONY decides nothing, and -d says nothing of it.
        {".PHONY: all clean\nall:\n\techo all\nclean:\n\techo clean\n", {"-n", "-d", "clean"}, "echo clean\n"},
        // Only the word written exactly so; other spellings are targets like any other.
        {".phony: p\np:\n\techo p\n", {"-n"}, "echo p\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.makefile);
        TempDir dir;
        write_file("makefile", c.makefile);
        TestHost host;
        EXPECT_EQ(host.run(c.args), 0);
        EXPECT_EQ(host.text(), c.output);
    }
}

// The file a.c exists, so a working wildcard would yield a name. The empty brackets show that the
// text between the parentheses is only looked up as a macro name.
TEST(MakefileReading, AReferenceHoldingABlankExpandsToNothingAndDebugSaysSo) {
    TempDir dir;
    write_file("a.c", "");
    write_file("makefile", "SRC = $(wildcard *.c)\nall: $(SRC)\n\techo [$(SRC)] [$(basename a.c)] $(OK)\n");
    TestHost host;
    EXPECT_EQ(host.run({"-n", "OK=fine"}), 0);
    EXPECT_EQ(host.text(), "echo [] [] fine\n");
    host.clear();
    EXPECT_EQ(host.run({"-n", "-d", "OK=fine"}), 0);
    // SRC is used twice but noted once: its value was expanded when the macro was defined, so it
    // is already empty and later uses of $(SRC) hold no reference with a blank.
    EXPECT_EQ(host.text(),
              "Macro reference '$(wildcard *.c)' holds a blank and expands to nothing\n"
              "Macro reference '$(basename a.c)' holds a blank and expands to nothing\n"
              "echo [] [] fine\n");
    // A macro whose name holds a blank, defined by the host, has its value.
    host.clear();
    // Now SRC is a.c and becomes a real dependency of all, which brings the line about the missing
    // file. OK is not passed this time, so the command ends in a blank.
    EXPECT_EQ(host.run({"-n", "-d", "wildcard *.c=a.c"}), 0);
    EXPECT_EQ(host.text(),
              "Macro reference '$(basename a.c)' holds a blank and expands to nothing\n"
              "File 'all' doesn't exist\n"
              "echo [a.c] [] \n");
}

// Only the form with an equals sign after the colon is reported. $(A:B) expands to nothing as
// well, but silently.
TEST(MakefileReading, DebugNamesASubstitutionReferenceThatExpandsToNothing) {
    TempDir dir;
    write_file("makefile", "OBJS = a.o\nall:\n\techo [$(OBJS:.o=.c)] [$(A:B)]\n");
    TestHost host;
    EXPECT_EQ(host.run({"-n", "-d"}), 0);
    EXPECT_EQ(host.text(),
              "Macro reference '$(OBJS:.o=.c)' is a substitution reference and expands to nothing\n"
              "echo [] []\n");
}

// A colon directly after a single letter must still end the target when the line ends there or a
// second colon follows, so "y::z" is y depending on z. One line may also hold several inference
// pairs: ".c.obj.asm.obj" is .c to .obj and .asm to .obj.
TEST(MakefileReading, OneLetterTargetsAndInferenceRules) {
    TempDir dir;
    write_file("makefile",
               "x:\ny::z\n\techo y from $**\n"
               ".c.obj.asm.obj:\n\techo $< to $@\n"
               ".c .exe :\n\techo link $<\n");
    for (const char* name : {"x", "z", "a.asm", "b.c"}) write_file(name, "");
    TestHost host;
    EXPECT_EQ(host.run({}), 0);
    EXPECT_EQ(host.text(), up_to_date({"x"}));
    // y depends on z; a.c is missing, so the second pair of the line serves a.obj.
    host.clear();
    EXPECT_EQ(host.run({"-n", "y", "a.obj", "b.exe"}), 0);
    // The blank after z comes from $**, so the expected line ends with one.
    EXPECT_EQ(host.text(), "echo y from z \necho a.asm to a.obj\necho link b.c\n");
}

TEST(MakefileReading, MainMakefileThatCannotBeReadHasNoLineNumber) {
    TempDir dir;
    ::mkdir("adir", 0700);
    // On Linux a directory can be opened for reading and fails only when read, so adir exercises a
    // different failure from the missing file, with the same message wanted.
    for (const char* name : {"missing.mak", "adir"}) {
        SCOPED_TRACE(name);
        TestHost host;
        EXPECT_EQ(host.run({"-f", name}), 1);
        EXPECT_EQ(host.text(), std::string("Error: can't read makefile '") + name + "'\n");
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_FALSE(host.messages[0].has_file);
        // No line had been read yet, so the message carries -1 and no file. An include that can't
        // be read does carry a line, as the next test shows.
        EXPECT_EQ(host.messages[0].line, -1);
    }
}

// Every diagnostic of reading, printed behind its line number, and handed
// over with the makefile's name and that line.
TEST(MakefileReading, ErrorsCarryTheirLineNumber) {
    struct Case {
        const char* content;
        int line;
        const char* message;
    };
    // The less obvious rows: a line that expands to nothing is an error, not a blank line ($(E));
    // an error in a continued line is counted at the physical line holding it, 2 rather than 1;
    // suffixes match without regard to case; and "includes.obj: x" is taken for an include line
    // because it starts with that word.
    for (const Case& c : {
             Case{"\n\n\n\n\n\n\tcmd\n", 7, "target must appear before commands"},
             {"a:\n.silent\n", 2, "unrecognized target '.silent'"},
             {"E =\n$(E)\n", 2, "unrecognized target ''"},
             {"a:\nf:g\n", 2, "unrecognized target 'f:g'"},
             {"a b\n", 1, "expecting target : dependencies"},
             {": b\n", 1, "expecting target : dependencies"},
             {"f:g h\n", 1, "expecting target : dependencies"},
             {"P += q\n", 1, "expecting target : dependencies"},
             {"a: b, c\n", 1, "',' is not a valid filename char"},
             {"a: $@\n", 1, "'$' is not a valid filename char"},
             {"a: \\\n  $(\n", 2, "')' expected"},
             {"a: b $(", 1, "')' expected"},
             {".c.obj:\n\n.C.OBJ:\n", 3, "ambiguous implicit rule"},
             {".c.objs:\n", 1, "bad syntax for implicit rule, should be .frm.to:"},
             {".c.obj: x.c\n", 1, "bad syntax for implicit rule, should be .frm.to:"},
             {".c.obj::\n", 1, "bad syntax for implicit rule, should be .frm.to:"},
             {"includes.obj: x\n", 1, "can't read makefile ': x'"},
             {"a:\n\n\n\n\n\n\n\n\n\n\ninclude missing.mak\n", 12, "can't read makefile 'missing.mak'"},
             {"a:\n\tok\nb\0c\n", 3, "NUL byte in makefile 'makefile'"},
         }) {
        SCOPED_TRACE(c.content);
        TempDir dir;
        // A C string's length stops at the NUL, so that row needs 4 bytes more: the NUL, "c", the
        // line feed and the literal's own terminator, which is still inside the array. Rows whose
        // message doesn't start with "NUL" add 0, since reading further would pass the end of
        // their literals.
        write_file("makefile", std::string(c.content, c.content + std::char_traits<char>::length(c.content) +
                                                          (std::string(c.message).find("NUL") == 0 ? 4 : 0)));
        TestHost host;
        EXPECT_EQ(host.run({}), 1);
        EXPECT_EQ(host.text(), "Error on line " + std::to_string(c.line) + ": " + c.message + "\n");
        ASSERT_EQ(host.messages.size(), 1u);
        const RecordedMessage& m = host.messages[0];
        // The record holds the bare message; the "Error on line" part exists only in the printed
        // text.
        EXPECT_EQ(m.text, c.message);
        EXPECT_EQ(m.kind, MESSAGE_ERROR);
        EXPECT_TRUE(m.has_file);
        EXPECT_EQ(m.file_name, "makefile");
        EXPECT_EQ(m.line, c.line);
    }
}

// Each file keeps its own line count, and the printed text names the file only when it is not the
// main makefile. The record names the file in both cases.
TEST(MakefileReading, ErrorsInIncludedFilesNameThatFileAndItsOwnLine) {
    struct Case {
        const char* title;
        std::vector<std::pair<const char*, const char*>> files;  // the first is the main makefile
        const char* printed;
        const char* file;
        int line;
    };
    const std::vector<Case> cases = {
        {"in an included file",
         {{"main.mak", "a:\n\tcmd\ninclude inner.mak\n\tafter\n"}, {"inner.mak", "\tinner top\nb:\n\nwrong\n"}},
         "Error on line 4 of 'inner.mak': unrecognized target 'wrong'", "inner.mak", 4},
        {"named as the include line writes it",
         {{"main.mak", "include ./inner.mak\n"}, {"inner.mak", "b:\n$(\n"}},
         "Error on line 2 of './inner.mak': ')' expected", "./inner.mak", 2},
        {"the main file's lines count on after the include",
         {{"main.mak", "a:\ninclude inner.mak\n\tafter\n\n\nwrong\n"}, {"inner.mak", "\tinner top\nb:\n\n\n"}},
         "Error on line 6: unrecognized target 'wrong'", "main.mak", 6},
        {"two levels down",
         {{"main.mak", "a:\ninclude inner.mak\n"}, {"inner.mak", "b:\ninclude inner2.mak\n"}, {"inner2.mak", "\nwrong\n"}},
         "Error on line 2 of 'inner2.mak': unrecognized target 'wrong'", "inner2.mak", 2},
        {"back in an including file after a nested include",
         {{"main.mak", "include inner.mak\n"}, {"inner.mak", "b:\ninclude inner2.mak\n\nwrong\n"}, {"inner2.mak", "\n\n\n\n\n"}},
         "Error on line 4 of 'inner.mak': unrecognized target 'wrong'", "inner.mak", 4},
        {"an include that cannot be opened, at the including file's line",
         {{"main.mak", "a:\ninclude inner.mak\n"}, {"inner.mak", "b:\n\ninclude gone.mak\n"}},
         "Error on line 3 of 'inner.mak': can't read makefile 'gone.mak'", "inner.mak", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TempDir dir;
        for (const auto& f : c.files) write_file(f.first, f.second);
        TestHost host;
        EXPECT_EQ(host.run({"-f", "main.mak"}), 1);
        EXPECT_EQ(host.text(), std::string(c.printed) + "\n");
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].text, std::string(c.printed).substr(std::string(c.printed).find(": ") + 2));
        EXPECT_TRUE(host.messages[0].has_file);
        EXPECT_EQ(host.messages[0].file_name, c.file);
        EXPECT_EQ(host.messages[0].line, c.line);
    }
    // The listing shows the lines in the order they were read.
    TempDir dir;
    write_file("inner.mak", "\tinner top\nb:\n\n\n");
    write_file("main.mak", "a:\ninclude inner.mak\n\tafter\n\n\nwrong\n");
    TestHost host;
    // Empty lines are counted but not listed, and the wrong line is listed before its error. Its
    // number is 6 because the four lines of inner.mak don't count towards main.mak.
    EXPECT_EQ(host.run({"-l", "-f", "main.mak"}), 1);
    EXPECT_EQ(host.text(), "a:\ninclude inner.mak\n\tinner top\nb:\n\tafter\n"
                           "wrong\nError on line 6: unrecognized target 'wrong'\n");
}

TEST(MakefileReading, AnIncludeOfItselfEndsAtOnce) {
    TempDir dir;
    // Each level would double the value: only a limit would end it, late.
    write_file("makefile", "include 1\n");
    // The main makefile may include 1 once; the error comes when 1, still being read, names itself
    // on its second line.
    write_file("1", ".=$*$.$.\ninclude 1\n");
    TestHost host;
    EXPECT_EQ(host.run({}), 1);
    // At the line of the file that includes itself.
    EXPECT_EQ(host.text(), "Error on line 2 of '1': '1' includes itself\n");
    write_file("makefile", "\ninclude makefile\n");
    host.clear();
    EXPECT_EQ(host.run({}), 1);
    EXPECT_EQ(host.text(), "Error on line 2: 'makefile' includes itself\n");
}

TEST(MakefileReading, SelfReferringMacrosEndWithAClearError) {
    TempDir dir;
    write_file("makefile", "x: $(A)\n");
    TestHost host;
    // The error names A, the macro the makefile line refers to, although the circle runs through B
    // as well.
    EXPECT_EQ(host.run({"A=$(B)", "B=$(A)"}), 1);
    EXPECT_EQ(host.text(), "Error on line 1: expansion of macro 'A' does not end (it refers to itself)\n");
    host.clear();
    EXPECT_EQ(host.run({"A=" + std::string(10000, 'a') + "$(A)"}), 1);
    EXPECT_EQ(host.text(), "Error on line 1: expansion of macro 'A' does not end (it refers to itself)\n");
    // The common idiom, from the environment, where nothing is expanded
    // when defined.
    host.clear();
    ::setenv("CFLAGS", "-g $(CFLAGS)", 1);
    write_file("makefile", "x:\n\tcc $(CFLAGS) x.c\n");
    EXPECT_EQ(host.run({"-n"}), 1);
    ::unsetenv("CFLAGS");
    EXPECT_EQ(host.text(), "Error on line 2: expansion of macro 'CFLAGS' does not end (it refers to itself)\n");
    // The lone "$" of D joins the "c" after it, so c names itself inside its
    // own value: each scan of c opens another one, for ever.
    host.clear();
    write_file("makefile", "D = $\nc = a$(D)cb\nall: $(c)\n");
    EXPECT_EQ(host.run({}), 1);
    EXPECT_EQ(host.text(), "Error on line 3: expansion of macro 'c' does not end (it refers to itself)\n");
    host.clear();
    write_file("makefile", "x: $(A) $(B)\n");
    EXPECT_EQ(host.run({"A=$(A)"}), 1);  // exactly its own reference: left in place
    EXPECT_EQ(host.text(), "Error on line 1: '$' is not a valid filename char\n");
}

TEST(MakefileReading, StandardInputIsReadAndDescriptorZeroStaysOpen) {
    TempDir dir;
    write_file("piped.mak", "from_stdin: x\n");
    for (const char* name : {"x", "from_stdin"}) {
        write_file(name, "");
        set_mtime(name, 1000000000);
    }
    // Descriptor 0 belongs to the whole test program, so it is saved before piped.mak takes its
    // place and put back before the checks that follow the run.
    int saved = ::dup(0);
    ASSERT_GE(saved, 0);
    int file = ::open("piped.mak", O_RDONLY);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::dup2(file, 0), 0);
    ::close(file);
    // Taken after descriptor 0 has been replaced and the spare one closed, so any difference from
    // the second list is the run's doing.
    std::vector<std::string> before = open_descriptors();
    TestHost host;
    int status = host.run({"-f-"});
    // Must be asked before the saved input is put back, as that would reopen 0 and hide that the
    // run had closed it. F_GETFD fails with -1 on a closed descriptor.
    bool zero_open = ::fcntl(0, F_GETFD) != -1;
    std::vector<std::string> after = open_descriptors();
    ::dup2(saved, 0);
    ::close(saved);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(host.text(), up_to_date({"from_stdin"}));
    EXPECT_TRUE(zero_open);
    EXPECT_EQ(before, after);
}

TEST(MakefileReading, BadInputGivesAClearErrorOrTheRightResult) {
    TempDir dir;
    TestHost host;
    std::string binary;
    // Gives the same bytes on every run, beginning 0, 239. The largest product, 199999 * 7919, is
    // about 1.58 billion and still fits an int.
    for (int i = 0; i < 200000; ++i) binary += static_cast<char>((i * 7919 + i / 3) % 256);
    write_file("binary.mak", binary);
    EXPECT_EQ(host.run({"-f", "binary.mak"}), 1);
    EXPECT_NE(host.text().find("Error on line "), std::string::npos);
    EXPECT_EQ(host.messages.size(), 1u);

    host.clear();
    // The device never ends and never gives a line feed, so reading must stop at the NUL rather
    // than wait for a complete line.
    EXPECT_EQ(host.run({"-f", "/dev/zero"}), 1);
    EXPECT_EQ(host.text(), "Error on line 1: NUL byte in makefile '/dev/zero'\n");

    std::string huge = "big: " + std::string(10u << 20, 'd') + "\n";
    std::string joined = "joined:";
    for (int i = 0; i < 5000; ++i) joined += " d" + std::to_string(i) + " \\\n";
    // Each piece of joined ends in a backslash and a line feed, the last one too. The extra line
    // feed ends that rule; without it the .DEFAULT line would be joined to the dependencies.
    write_file("large.mak", "# " + std::string(10u << 20, 'c') + "\n" + huge + joined + "\n" +
                                ".DEFAULT:\n\techo $@\n");
    host.clear();
    // Every dependency, whole and in order, is made by .DEFAULT and echoed.
    EXPECT_EQ(host.run({"-n", "-f", "large.mak", "big", "joined"}), 0);
    std::string made = "echo " + std::string(10u << 20, 'd') + "\n";
    for (int i = 0; i < 5000; ++i) made += "echo d" + std::to_string(i) + "\n";
    // Compares with == inside EXPECT_TRUE because EXPECT_EQ would print both texts, over 10 MiB
    // each, on a mismatch.
    EXPECT_TRUE(host.text() == made) << "output of " << host.text().size() << " bytes differs";

    // The file ends inside the reference, with neither a closing parenthesis nor a line feed to
    // stop at.
    write_file("open.mak", "a: $(");
    host.clear();
    EXPECT_EQ(host.run({"-f", "open.mak"}), 1);
    EXPECT_EQ(host.text(), "Error on line 1: ')' expected\n");
}

// The error strikes two includes deep, while makefile and inner.mak are still only partly read, so
// the early end must close those as well as inner2.mak.
TEST(MakefileReading, ErrorRunsLeaveNoDescriptorOpen) {
    TempDir dir;
    write_file("inner.mak", "b:\ninclude inner2.mak\n");
    write_file("inner2.mak", "\nwrong\n");
    write_file("makefile", "a:\ninclude inner.mak\n");
    std::vector<std::string> before = open_descriptors();
    TestHost host;
    EXPECT_EQ(host.run({}), 1);
    EXPECT_EQ(host.text(), "Error on line 2 of 'inner2.mak': unrecognized target 'wrong'\n");
    EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
