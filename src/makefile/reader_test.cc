// The reader and the rule-line handlers, observed through the database they fill.
#include "makefile/reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "host/end_run.h"
#include "host/instance.h"
#include "makefile/rule_line.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

using tarvo_test::TempDir;
using tarvo_test::write_file;

std::string last_message;
void capture_message(const MessageRecord* record) { last_message = record->text; }

class ReadMakefile : public ::testing::Test {
protected:
    void SetUp() override { start(); }
    void TearDown() override { stop(); }

    // A new run, with the predefined macros the driver defines.
    void start() {
        instance_ = create_instance();
        ASSERT_NE(instance_, nullptr);
        use_instance(instance_);
        instance_->live.message_fn = capture_message;
        for (const char* name : {"**", "?", "*", "@", "<", "$"})
            define_macro(name, (std::string("$") + name).c_str(), false);
    }
    void stop() {
        destroy_instance(instance_);
        use_instance(nullptr);
    }

    // Reads "makefile" with content; "" when it is read, else "error N: message".
    std::string read(const std::string& content) {
        write_file("makefile", content);
        ReaderState& state = run().reader;
        state = ReaderState{.keep_rule_targets = true, .find_memory_makefile = state.find_memory_makefile};
        try {
            read_makefile("makefile", nullptr);
        } catch (const RunEnded&) {
            return "error " + std::to_string(run().reader.line_number) + ": " + last_message;
        }
        EXPECT_EQ(run().reader.read_depth, 0);
        EXPECT_EQ(run().reader.line_number, 0);
        return "";
    }

    // One line per target named as a dependency or on a rule line: "name:
    // deps [block commands]", or "-" for no block (a rule line left without
    // commands leaves none); then the rules and the goals. Blocks are
    // numbered by first appearance, so a shared block shows as the same
    // number.
    std::string database() {
        std::map<const CommandBlock*, int> numbers;
        std::set<const Target*> rule_targets;
        for (const RuleTarget& r : run().reader.rule_targets) rule_targets.insert(r.target);
        auto block = [&](const CommandBlock* b) {
            if (!b) return std::string(" -");
            auto found = numbers.emplace(b, static_cast<int>(numbers.size()) + 1).first;
            std::string s = " [" + std::to_string(found->second);
            for (const CommandNode* n = b->first; n; n = n->next) s += std::string("|") + command_text(n);
            return s + "]";
        };
        const Database& db = run().db;
        std::string out;
        for (const Target* t = db.target_list; t; t = t->next) {
            if (!t->commands && !t->dependencies.head && !rule_targets.count(t)) continue;
            out += std::string(t->name()) + ":";
            for (const DependencyNode* d = t->dependencies.head; d; d = d->next) out += std::string(" ") + d->target->name();
            out += block(t->commands) + "\n";
        }
        for (const ImplicitRule* r = db.implicit_rules; r; r = r->next)
            out += std::string(".") + r->from_suffix + "." + r->to_suffix + block(r->commands) + "\n";
        out += "goals:";
        for (const DependencyNode* g = db.goal_list.head; g; g = g->next) out += std::string(" ") + g->target->name();
        if (db.default_target) out += std::string(" default=") + db.default_target->name();
        return out + "\n";
    }

    TempDir dir_;
    Instance* instance_ = nullptr;
};

// The look ahead at the next line is only a hint: it makes no target, and
// reads nothing past the text it is given, however that text is cut.
TEST_F(ReadMakefile, LookingAheadAtTheNextLineChangesNothing) {
    ASSERT_EQ(read("known.o: known.c\nsrc1.o: known.c\n"), "");
    auto targets = [] {
        int count = 0;
        for (const Target* t = run().db.target_list; t; t = t->next) ++count;
        return count;
    };
    int before = targets();
    ReaderState& reader = run().reader;
    // As the reader left it, and as if known.o came last: src1.o is then
    // the guess for the line after the next, whose name is passed over.
    for (Target* last : {reader.last_rule_target, run().db.target_list}) {
        reader.last_rule_target = last;
        for (std::string text : {"", "a", "src2.o: src2.c common.h\n", "\t$(CC) -c x.c\n",
                                 "one two three four five six", "known.o::known.c", "x: $(OBJS)", "c:/dir/x.o: y",
                                 "src1.o: src1.c", "SRC1.O src1.o"}) {
            for (std::size_t cut = 0; cut <= text.size(); ++cut) {
                // A block of exactly cut bytes, so that a read past it is caught.
                std::unique_ptr<char[]> bytes(new char[cut ? cut : 1]);
                std::memcpy(bytes.get(), text.data(), cut);
                announce_names(reader, std::string_view(bytes.get(), cut));
            }
        }
    }
    EXPECT_EQ(targets(), before);
    EXPECT_EQ(find_target("src2.o", false), nullptr);
}

TEST_F(ReadMakefile, RuleLinesShareBlocksAndAccumulateDependencies) {
    EXPECT_EQ(read("a b: x y X ; first  cmd\n"
                   "\tsecond\n"
                   "V = 1\n"
                   "  third $(V)\n"
                   "a:: z\n"
                   "c : a\n"
                   "\tonly c\n"),
              "");
    EXPECT_EQ(database(),
              "a: x y z -\n"
              "b: x y [1|first  cmd|\tsecond|  third 1]\n"
              "c: a [2|\tonly c]\n"
              "goals: a b\n");
}

// A list long enough that room is made for its targets at once reads as a
// short one does: repeats and tabs in it, a command after it.
TEST_F(ReadMakefile, ALongDependencyListReadsAsAShortOne) {
    std::string names, listed;
    for (int i = 0; i < 12000; ++i) {
        std::string name = "n" + std::to_string(i);
        names += name + (i % 7 ? " " : "\t");
        listed += " " + name;
        if (i % 1000 == 0) names += "n0 ";
    }
    ASSERT_EQ(read("all: " + names + "; cmd\nn5: n0\n"), "");
    EXPECT_EQ(database(), "all:" + listed + " [1|cmd]\nn5: n0 -\ngoals: all\n");
}

// A rule line's block is kept until no command can join it any more; left
// empty, it still takes the commands an earlier line gave its targets.
TEST_F(ReadMakefile, EmptyRuleLinesLeaveNoBlockOnceNoCommandCanJoin) {
    write_file("inner.mak", "V = 2\n");
    EXPECT_EQ(read("a: x\nV = 1\ninclude inner.mak\n\tlate\n"
                   "d e: ; cmd\nd: f\n.c.o:\n\trule\ng:\n"),
              "");
    EXPECT_EQ(database(), "a: x [1|\tlate]\nd: f -\ne: [2|cmd]\ng: -\n.c.o [3|\trule]\ngoals: a\n");
}

TEST_F(ReadMakefile, GoalsComeFromTheFirstRuleLineThatIsNotDefaultAlone) {
    EXPECT_EQ(read(".DEFAULT:\n\tdefault cmd\nx y:\nz:\n"), "");
    EXPECT_EQ(database(), ".DEFAULT: [1|\tdefault cmd]\nx: -\ny: -\nz: -\ngoals: x y default=.DEFAULT\n");
}

TEST_F(ReadMakefile, DefaultWithOthersIsAGoalRule) {
    EXPECT_EQ(read(".DEFAULT b:\n"), "");
    EXPECT_EQ(database(), ".DEFAULT: -\nb: -\ngoals: .DEFAULT b default=.DEFAULT\n");
}

TEST_F(ReadMakefile, OneLetterTargetsAgainstTheColon) {
    EXPECT_EQ(read("a: x\nb:\nc::y\nd:;cmd\ne:\tz\n"), "");
    EXPECT_EQ(database(),
              "a: x -\nb: -\nc: y -\nd: [1|cmd]\ne: z -\ngoals: a\n");
    EXPECT_EQ(read("f:g\n"), "error 1: unrecognized target 'f:g'");
}

TEST_F(ReadMakefile, DriveQualifiedNameBeforeMoreNames) {
    EXPECT_EQ(read("f:g h\n"), "error 1: expecting target : dependencies");
}

TEST_F(ReadMakefile, InferenceRulesWithTwoPairs) {
    EXPECT_EQ(read(".c.obj.asm.obj :\n\tcompile\n.y .c  .l.c: ; gen\n"), "");
    EXPECT_EQ(database(),
              ".c.obj [1|\tcompile]\n.asm.obj [1|\tcompile]\n.y.c [2|gen]\n.l.c [2|gen]\ngoals:\n");
}

TEST_F(ReadMakefile, CommandTailRunsThroughIncludesBothWays) {
    write_file("inner.mak", "\tinner top\ninner:\n\tinner own\n");
    EXPECT_EQ(read("outer:\n\touter own\ninclude inner.mak\n\tafter include\n"), "");
    EXPECT_EQ(database(),
              "outer: [1|\touter own|\tinner top]\ninner: [2|\tinner own|\tafter include]\ngoals: outer\n");
}

TEST_F(ReadMakefile, MacroDefinitions) {
    EXPECT_EQ(read("A = one # c\nB=$(A)two  \nA = 3\nx.y/z = v\nall: $(B)$(A) $(x.y/z)\n"), "");
    EXPECT_STREQ(lookup_macro("A"), "3");
    EXPECT_STREQ(lookup_macro("B"), "onetwo  ");
    EXPECT_STREQ(lookup_macro("x.y/z"), "v");
    EXPECT_EQ(database(), "all: onetwo 3 v -\ngoals: all\n");
}

TEST_F(ReadMakefile, OnlyEqualsAfterTheNameIsADefinition) {
    EXPECT_EQ(read("V = a:b=c ; d\n"), "");
    EXPECT_STREQ(lookup_macro("V"), "a:b=c ; d");
    EXPECT_EQ(read("\n\nP := q\n"), "error 3: '=' is not a valid filename char");
    EXPECT_EQ(read("P += q\n"), "error 1: expecting target : dependencies");
}

TEST_F(ReadMakefile, SpecialWords) {
    EXPECT_EQ(read(".SILENT\n.IGNORE  \n"), "");
    EXPECT_TRUE(run().options.silent);
    EXPECT_TRUE(run().options.ignore_errors);
    EXPECT_EQ(database(), "goals:\n");
}

TEST_F(ReadMakefile, SilentAsATargetSetsNothing) {
    EXPECT_EQ(read(".SILENT:\n"), "");
    EXPECT_FALSE(run().options.silent);
    EXPECT_EQ(database(), ".SILENT: -\ngoals: .SILENT\n");
}

TEST_F(ReadMakefile, IncludeLineNumbersRunOnAndComeBack) {
    write_file("one.mak", "a:\n\n");
    write_file("two.mak", "\n\nb: ,\n");
    EXPECT_EQ(read("include one.mak\n\ninclude two.mak\n"), "error 6: ',' is not a valid filename char");
    EXPECT_EQ(read("include one.mak\n\n\nbad\n"), "error 4: unrecognized target 'bad'");
}

TEST_F(ReadMakefile, IncludeNestingIsLimited) {
    for (int i = 1; i <= MAX_INCLUDE_DEPTH + 1; ++i)
        write_file("n" + std::to_string(i) + ".mak", "include n" + std::to_string(i + 1) + ".mak\n");
    EXPECT_EQ(read("include n1.mak\n"), "error 65: 'n65.mak' is included more than 64 levels deep");
    EXPECT_EQ(run().reader.read_depth, MAX_INCLUDE_DEPTH + 1);
}

// A file already being read, however it is named, is caught at the include
// line that opens it again; a file read twice one after the other is not.
TEST_F(ReadMakefile, AnIncludeOfAFileBeingReadEndsAtOnce) {
    write_file("self.mak", "\ninclude self.mak\n");
    write_file("a.mak", "include b.mak\n");
    write_file("b.mak", "\n\ninclude ./a.mak\n");
    write_file("other.mak", "include .//makefile\n");
    write_file("twice.mak", "t:\n");
    std::filesystem::create_hard_link("self.mak", "linked.mak");
    write_file("via_link.mak", "include linked.mak\n");
    struct Case {
        const char* makefile;
        const char* expected;
    };
    for (const Case& c : {
             Case{"include self.mak\n", "error 3: 'self.mak' includes itself"},
             {"\ninclude a.mak\n", "error 6: './a.mak' includes itself"},
             {"include other.mak\n", "error 2: './/makefile' includes itself"},
             {"include makefile\n", "error 1: 'makefile' includes itself"},
             {"include via_link.mak\n", "error 4: 'self.mak' includes itself"},
             {"include twice.mak\ninclude twice.mak\n", ""},
         }) {
        SCOPED_TRACE(c.makefile);
        EXPECT_EQ(read(c.makefile), c.expected);
    }
}

TEST_F(ReadMakefile, IncludeNestingUpToTheLimitIsRead) {
    for (int i = 1; i < MAX_INCLUDE_DEPTH; ++i)
        write_file("n" + std::to_string(i) + ".mak", "include n" + std::to_string(i + 1) + ".mak\n");
    write_file("n" + std::to_string(MAX_INCLUDE_DEPTH) + ".mak", "deep:\n");
    EXPECT_EQ(read("include n1.mak\n"), "");
    EXPECT_EQ(database(), "deep: -\ngoals: deep\n");
}

bool find_in_memory(const char* name, const char** bytes, std::size_t* size) {
    static const std::map<std::string, std::string> files = {
        {"makefile", "a:\ninclude inc.mak\n\tafter\ninclude -\n"}, {"inc.mak", "b: x"}, {"-", "\tlast"}};
    auto found = files.find(name);
    if (found == files.end()) return false;
    *bytes = found->second.data();
    *size = found->second.size();
    return true;
}

// The seam that fuzzing reads through: no file is opened, standard input
// neither, and a name it does not know cannot be read.
TEST_F(ReadMakefile, MakefilesInMemory) {
    run().reader.find_memory_makefile = find_in_memory;
    EXPECT_EQ(read(""), "");
    EXPECT_EQ(database(), "a: -\nb: x [1|\tafter|\tlast]\ngoals: a\n");
    write_file("inc.mak", "wrong\n");
    EXPECT_EQ(read(""), "");
    run().reader.find_memory_makefile = [](const char*, const char**, std::size_t*) { return false; };
    EXPECT_EQ(read(""), "error 0: can't read makefile 'makefile'");
}

TEST_F(ReadMakefile, BinaryFileIsAClearError) {
    std::string binary;
    for (int i = 0; i < 70000; ++i) binary += static_cast<char>((i * 7919) % 256);
    std::string result = read(binary);
    EXPECT_EQ(result.rfind("error ", 0), 0u) << result;
}

}  // namespace
}  // namespace tarvo
