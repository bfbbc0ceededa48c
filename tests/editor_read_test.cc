// The reader's recording mode, as tarvo-lsp uses it: unsaved texts in place
// of files, places of every definition, reference, rule and include, the
// value each reference had at its line, reading errors that the read goes
// on after, and what each target would be made with.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "host/editor_read.h"
#include "support/temp_dir.h"

namespace tarvo {
namespace {

// The outcome of one read: what was recorded and how the read ended. The end starts as FAILED, so
// a Read that was never filled in cannot pass for a finished one.
struct Read {
    ReadRecord record;
    EditorReadEnd end = EditorReadEnd::FAILED;
};

// Reads the makefile "makefile" of texts, every include found among them too.
Read read_texts(const std::map<std::string, std::string>& texts, std::vector<std::string> arguments = {},
                TarvoCancel* cancel = nullptr) {
    Read read;
    // The function holds texts by reference and answers with a view into the map's own string, so
    // it works only while the caller's map lives. It stays in the returned record, but the tests
    // pass temporary maps: after read_texts returns, look at the recorded data and do not call
    // find_text again.
    read.record.find_text = [&texts](std::string_view name, std::string_view& text) {
        auto found = texts.find(std::string(name));
        // A name that is not in the map is answered with false; the last test leaves out
        // "makefile" to get a root that cannot be read.
        if (found == texts.end()) return false;
        text = found->second;
        return true;
    };
    EditorRead request;
    request.arguments = {"-f", "makefile"};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    request.cancel = cancel;
    read.end = read_for_editor(request, read.record);
    return read;
}

// Finds a reference by name and line, taking the first match in recorded order, so a name used
// twice on one line cannot be told apart here. The line alone is compared, not the file, which
// matters once a test has includes.
const RecordedReference& reference_at(const ReadRecord& r, const std::string& name, int line) {
    for (const RecordedReference& ref : r.references)
        if (ref.name == name && ref.place.line == line) return ref;
    ADD_FAILURE() << "no reference to " << name << " on line " << line;
    // ADD_FAILURE does not end the test and a reference must still be returned, so the caller gets
    // an empty static record. The checks that follow it may then fail as well; the first message
    // is the one to read.
    static RecordedReference none;
    return none;
}

const RecordedTarget& target_named(const ReadRecord& r, const std::string& name) {
    for (const RecordedTarget& t : r.targets)
        if (t.name == name) return t;
    ADD_FAILURE() << "no target " << name;
    static RecordedTarget none;
    return none;
}

TEST(EditorRead, EachReferenceKeepsTheValueAndDefinitionInForceAtItsLine) {
    Read read = read_texts({{"makefile",
                             "A = one\n"
                             "all: $(A) $(B)\n"
                             "A = two $(A)\n"
                             "B = bee\n"
                             "C = $(B)\n"
                             "\techo $(A)\n"}});
    ASSERT_EQ(read.end, EditorReadEnd::READ);
    const ReadRecord& r = read.record;
    const RecordedReference& first = reference_at(r, "A", 2);
    EXPECT_EQ(first.value, "one");
    EXPECT_EQ(first.definition, 0);
    // Lines count from 1 but columns from 0, with the end one past the last character: in "all:
    // $(A)" the reference fills columns 5 to 8, giving 5 and 9.
    EXPECT_EQ(first.place.begin, 5u);
    EXPECT_EQ(first.place.end, 9u);
    // Its own line's definition comes after the reference is read.
    EXPECT_EQ(reference_at(r, "A", 3).value, "one");
    EXPECT_EQ(reference_at(r, "A", 3).definition, 0);
    EXPECT_EQ(reference_at(r, "B", 2).source, MacroSource::UNDEFINED);
    EXPECT_EQ(reference_at(r, "B", 5).value, "bee");
    ASSERT_EQ(r.definitions.size(), 4u);
    EXPECT_EQ(r.definitions[1].value, "two one");
    EXPECT_EQ(r.definitions[1].place.line, 3);
    EXPECT_EQ(r.definitions[3].value, "bee");
    EXPECT_TRUE(reference_at(r, "A", 6).in_command);
    EXPECT_EQ(reference_at(r, "A", 6).definition, 1);
}

TEST(EditorRead, AValueIsBuiltWhenItsLineIsRead) {
    // LATER is not defined yet when EARLY's line expands.
    Read read = read_texts({{"makefile", "EARLY = x$(LATER)\nLATER = y\nall: $(EARLY)\n"}});
    const ReadRecord& r = read.record;
    EXPECT_EQ(reference_at(r, "LATER", 1).source, MacroSource::UNDEFINED);
    EXPECT_EQ(reference_at(r, "EARLY", 3).value, "x");
}

TEST(EditorRead, CommandLineEnvironmentAndPredefinedMacrosAreTold) {
    setenv("TARVO_EDITOR_READ_ENV", "from env", 1);
    Read read = read_texts({{"makefile", "W = mine\nall: $(W) $(TARVO_EDITOR_READ_ENV)\n\techo $@\n"}}, {"W=wins"});
    // Unset before any check, so the value expected below has to be the one kept during the read.
    unsetenv("TARVO_EDITOR_READ_ENV");
    const ReadRecord& r = read.record;
    // The makefile's W is still recorded as a definition, but marked ignored because the W from
    // the command line wins.
    EXPECT_TRUE(r.definitions.at(0).ignored);
    EXPECT_EQ(reference_at(r, "W", 2).source, MacroSource::COMMAND_LINE);
    EXPECT_EQ(reference_at(r, "W", 2).value, "wins");
    EXPECT_EQ(reference_at(r, "TARVO_EDITOR_READ_ENV", 2).source, MacroSource::ENVIRONMENT);
    EXPECT_EQ(reference_at(r, "TARVO_EDITOR_READ_ENV", 2).value, "from env");
    EXPECT_EQ(reference_at(r, "@", 3).source, MacroSource::PREDEFINED);
}

TEST(EditorRead, AReadingErrorIsRecordedAtItsLineAndTheReadGoesOn) {
    Read read = read_texts({{"makefile",
                             "A = 1\n"
                             "P := q\n"
                             "ifeq (a,b)\n"
                             "B = $(A)\n"
                             "all: $(B\n"
                             "C = 3\n"}});
    ASSERT_EQ(read.end, EditorReadEnd::READ);
    const ReadRecord& r = read.record;
    ASSERT_EQ(r.errors.size(), 3u);
    EXPECT_EQ(r.errors[0].text, "'=' is not a valid filename char");
    EXPECT_EQ(r.errors[0].line.line, 2);
    EXPECT_EQ(r.errors[0].line_text, "P := q");
    EXPECT_EQ(r.errors[1].line.line, 3);
    EXPECT_EQ(r.errors[2].text, "')' expected");
    EXPECT_EQ(r.errors[2].line.line, 5);
    ASSERT_EQ(r.definitions.size(), 3u);
    EXPECT_EQ(r.definitions[2].name, "C");
    EXPECT_EQ(reference_at(r, "A", 4).value, "1");
}

TEST(EditorRead, IncludedFilesAreRecordedWithTheirIncludeWord) {
    Read read = read_texts({{"makefile", "include defs.mk\nall: $(CC)\n"},
                            {"defs.mk", "# definitions\nCC = gcc\ninclude makefile\n"}});
    const ReadRecord& r = read.record;
    ASSERT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.files[1].name, "defs.mk");
    EXPECT_EQ(r.files[1].included_from, 0);
    EXPECT_EQ(r.files[1].include_word.line, 1);
    // "include " takes columns 0 to 7, so the seven letters of defs.mk run from 8 to an end of 15.
    EXPECT_EQ(r.files[1].include_word.begin, 8u);
    EXPECT_EQ(r.files[1].include_word.end, 15u);
    const RecordedReference& cc = reference_at(r, "CC", 2);
    ASSERT_EQ(cc.definition, 0);
    EXPECT_EQ(r.definitions[0].place.file, 1);
    EXPECT_EQ(r.definitions[0].place.line, 2);
    // The cycle is an error of the included file's line, and the root goes on.
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].text, "'makefile' includes itself");
    EXPECT_EQ(r.errors[0].line.file, 1);
    EXPECT_EQ(r.errors[0].line.line, 3);
    EXPECT_EQ(cc.value, "gcc");
}

TEST(EditorRead, PlacesFollowContinuationsCommentsAndEscapes) {
    Read read = read_texts({{"makefile",
                             "X = a \\\r\n"
                             "    $(Y) \\# $(Z) # comment $(W)\n"
                             "all: one \\\n"
                             "\ttwo\n"}});
    const ReadRecord& r = read.record;
    EXPECT_EQ(reference_at(r, "Y", 2).place.begin, 4u);
    EXPECT_EQ(reference_at(r, "Z", 2).place.begin, 12u);
    EXPECT_EQ(reference_at(r, "Z", 2).place.end, 16u);
    // The escaped # does not start a comment, so $(Z) is counted; the later plain # does, so $(W)
    // is not.
    EXPECT_EQ(r.references.size(), 2u);
    ASSERT_EQ(r.rule_lines.size(), 1u);
    const RecordedRuleLine& rule = r.rule_lines[0];
    ASSERT_EQ(rule.dependencies.size(), 2u);
    EXPECT_EQ(rule.dependencies[1].place.line, 4);
    EXPECT_EQ(rule.dependencies[1].place.begin, 1u);
    EXPECT_EQ(rule.dependencies[1].place.end, 4u);
    EXPECT_EQ(rule.targets.at(0).place.begin, 0u);
    EXPECT_EQ(rule.targets.at(0).place.end, 3u);
}

// This read sets no find_text and uses real files, because main.c has to exist for the .c.o rule
// to apply to main.o.
TEST(EditorRead, TargetsTellWhereTheirCommandsComeFrom) {
    tarvo_test::TempDir dir;
    tarvo_test::write_file("main.c", "");
    Read read;
    EditorRead request;
    tarvo_test::write_file("makefile",
              ".c.o:\n\tcc -c $<\n"
              "app: main.o other\n\tcc -o app main.o\n"
              "other:\n"
              ".DEFAULT:\n\techo default $@\n");
    request.arguments = {"-f", "makefile"};
    ASSERT_EQ(read_for_editor(request, read.record), EditorReadEnd::READ);
    const ReadRecord& r = read.record;
    ASSERT_EQ(r.inference_rules.size(), 1u);
    EXPECT_EQ(r.inference_rules[0].name, ".c.o");
    const RecordedTarget& object = target_named(r, "main.o");
    EXPECT_EQ(object.from, CommandsFrom::INFERENCE);
    EXPECT_EQ(object.inference_rule, ".c.o");
    EXPECT_EQ(object.source, "main.c");
    EXPECT_EQ(object.rule_line, 1);
    EXPECT_EQ(object.dependencies, "main.c ");
    EXPECT_EQ(target_named(r, "app").from, CommandsFrom::RULE_LINE);
    EXPECT_EQ(target_named(r, "app").rule_line, 3);
    EXPECT_EQ(target_named(r, "other").from, CommandsFrom::DEFAULT);
    EXPECT_EQ(target_named(r, "other").rule_line, 6);
}

TEST(EditorRead, ACancelOrAnUnreadableRootEndsTheRead) {
    TarvoCancel* cancel = tarvo_cancel_new();
    // Requested before the read begins, so even a makefile without errors ends as STOPPED. The
    // cancel object is freed only after the read that uses it.
    tarvo_cancel_request(cancel);
    Read cancelled = read_texts({{"makefile", "A = 1\n"}}, {}, cancel);
    EXPECT_EQ(cancelled.end, EditorReadEnd::STOPPED);
    tarvo_cancel_free(cancel);
    Read missing = read_texts({{"other", ""}});
    EXPECT_EQ(missing.end, EditorReadEnd::FAILED);
    ASSERT_EQ(missing.record.errors.size(), 1u);
    // With no root read there is no file to point to, so the error carries -1 as its file index.
    EXPECT_EQ(missing.record.errors[0].line.file, -1);
}

}  // namespace
}  // namespace tarvo
