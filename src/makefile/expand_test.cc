#include "makefile/expand.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "host/end_run.h"
#include "host/instance.h"
#include "makefile/database.h"
#include "support/in_run.h"
#include "support/literal_expansion.h"
#include "runtime/memory.h"

namespace tarvo {
namespace {

std::string last_message;
void capture_message(const MessageRecord* record) { last_message = record->text; }

// Expansion inside a bare run, without a makefile being read.
class ExpandMacros : public tarvo_test::InRunTest {
protected:
    void SetUp() override {
        InRunTest::SetUp();
        instance->live.message_fn = capture_message;
    }

    void define(const char* name, const char* value) { define_macro(name, value, false); }

    // The result, or "error: " and the fatal message.
    static std::string expand(const std::string& text) {
        try {
            char* result = expand_macros(text.c_str());
            std::string copy(result);
            free_block(result);
            return copy;
        } catch (const RunEnded& ended) {
            EXPECT_EQ(ended.status, 1);
            return "error: " + last_message;
        }
    }

};

TEST_F(ExpandMacros, ReferenceForms) {
    define("A", "1");
    define("AB", "long");
    define("**", "stars");
    define("*", "star");
    define(" ", "blank");
    define("A$(B", "odd");
    struct Case {
        const char* text;
        const char* expected;
    };
    for (const Case& c : {
             Case{"plain text", "plain text"},
             {"$(A)$A$(AB)$AB", "11long1B"},
             {"$** $* $*x", "stars star starx"},
             {"x$ y", "xblanky"},
             {"$(A$(B))", "odd)"},
             {"$(undefined)-$U-", "--"},
             {"", ""},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(expand(c.text), c.expected);
    }
}

TEST_F(ExpandMacros, PredefinedReferencesStandForThemselves) {
    for (auto m : {"**", "?", "*", "@", "<"}) define(m, (std::string("$") + m).c_str());
    define("$", "$$");
    EXPECT_EQ(expand("$$ $$$$ $@ $(@) $* $** $< $?"), "$$ $$$$ $@ $@ $* $** $< $?");
    // At run time "$" is one "$": an inserted lone "$" starts no reference.
    define("$", "$");
    define("@", "target");
    EXPECT_EQ(expand("$$@ $$$$ $@"), "$@ $$ target");
}

TEST_F(ExpandMacros, InsertedValuesAreScannedAgainWithTheTextAfterThem) {
    define("B", "bee");
    define("OPEN", "$(");
    define("HALF", "$(B");
    define("DOLLAR", "$");
    define("TAIL", "x$");
    define("CHAIN", "$(HALF))");
    define("SELF", "$(SELF)");
    struct Case {
        const char* text;
        const char* expected;
    };
    for (const Case& c : {
             Case{"$(OPEN)B)", "bee"},
             {"$(HALF))", "bee"},
             {"$(CHAIN)", "bee"},
             {"$(CHAIN))", "bee)"},
             {"$(DOLLAR)B", "$B"},
             {"$(TAIL)B.", "xbee."},
             {"$(SELF)-$(B)", "$(SELF)-bee"},
             {"$(OPEN)", "error: ')' expected"},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(expand(c.text), c.expected);
    }
}

TEST_F(ExpandMacros, DollarAtTheEndStaysAndNeverReadsPastIt) {
    define("TAIL", "ab$");
    for (const char* text : {"$", "a$", "$(TAIL)", "$$$"}) {
        SCOPED_TRACE(text);
        // An exact-size copy, so that a read past the NUL is caught by ASan.
        std::string copy(text);
        EXPECT_EQ(expand(copy).back(), '$');
    }
    EXPECT_EQ(expand("$("), "error: ')' expected");
    EXPECT_EQ(expand("x$(A"), "error: ')' expected");
}

TEST_F(ExpandMacros, AgreesWithTheInPlaceAlgorithm) {
    std::mt19937 random(12345);
    const std::string alphabet = "$$$()*ABx ";
    auto word = [&](std::size_t longest) {
        std::string w(std::uniform_int_distribution<std::size_t>(0, longest)(random), ' ');
        for (char& c : w) c = alphabet[random() % alphabet.size()];
        return w;
    };
    const char* const names[] = {"A", "B", "*", "**", "(A", "$", " ", "AB"};
    int compared = 0;
    int cycles = 0;
    for (int round = 0; round < 20000; ++round) {
        for (const char* name : names) define(name, word(6).c_str());
        std::string text = word(14);
        std::optional<std::string> expected = tarvo_test::expand_in_place(text, 200, 4096);
        SCOPED_TRACE(text);
        if (!expected) {
            // With values this short, only a cycle outruns the budget.
            std::string got = expand(text);
            ASSERT_TRUE(got.find("' does not end (it refers to itself)") != std::string::npos) << got;
            ++cycles;
            continue;
        }
        ASSERT_EQ(expand(text), *expected);
        ++compared;
    }
    EXPECT_GT(compared, 15000);
    EXPECT_GT(cycles, 1000);
}

// A reference whose name of up to seven characters is read as one word
// gives what the general reading gives: the same reference is met with
// room after it (the word is read) and at the very end of the text (it is
// not), whatever the name's length, its macro or the lack of one.
TEST_F(ExpandMacros, ShortNamesReadAsOneWordAgreeWithTheGeneralReading) {
    instance->env.set("ENVONLY=from env");
    instance->env.set("SHADOW=env");
    define("SHADOW", "macro");
    define("A", "1");
    define("ABCDEFG", "seven");
    define("ABCDEFGH", "eight");
    define("ABCDEFGHI", "nine");
    define("D", "$(A)$");
    define("X:a=b", "odd name");
    define("OPEN", "$(");
    define("E", "");
    define("abcdefg", "lower");
    for (const char* name : {"A", "ABCDEFG", "ABCDEFGH", "ABCDEFGHI", "ABCDEFF", "ENVONLY", "SHADOW", "D", "X:a=b",
                             "X:a=c", "OPEN", "E", "", "abcdefg", "ABCDEFg", "A$(E", "AB CD"}) {
        std::string reference = std::string("$(") + name + ")";
        SCOPED_TRACE(reference);
        std::string alone = expand(reference);
        for (const std::string& text : {reference + "          ", "<" + reference + ">" + std::string(9, '.')}) {
            std::optional<std::string> expected = tarvo_test::expand_in_place(text, 200, 4096);
            ASSERT_TRUE(expected);
            EXPECT_EQ(expand(text), *expected);
        }
        std::optional<std::string> expected = tarvo_test::expand_in_place(reference, 200, 4096);
        EXPECT_EQ(alone, expected ? *expected : "error: ')' expected");
    }
    // Names that begin in an inserted value and end in the text after it.
    EXPECT_EQ(expand("$(OPEN)A)          "), "1          ");
    EXPECT_EQ(expand("$(OPEN)ABCDEFG)...."), "seven....");
    // A redefinition is seen at once, whether the value was short or long.
    define("A", std::string(300, 'y').c_str());
    EXPECT_EQ(expand("$(A)          "), std::string(300, 'y') + "          ");
    define("A", "2");
    EXPECT_EQ(expand("$(A)          "), "2          ");
    // A short name looked up before it is a macro (found in the environment,
    // or not at all) is found as the macro once it is one.
    EXPECT_EQ(expand("$(ENVONLY)          "), "from env          ");
    EXPECT_EQ(expand("$(LATER)          "), "          ");
    define("ENVONLY", "macro now");
    define("LATER", "now");
    EXPECT_EQ(expand("$(ENVONLY)          "), "macro now          ");
    EXPECT_EQ(expand("$(LATER)          "), "now          ");
    // Far more short names than the lookup keeps at hand: each still finds
    // its own macro, the first time and again.
    for (int i = 0; i < 3000; ++i) define(("N" + std::to_string(i)).c_str(), std::to_string(7 * i).c_str());
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 3000; ++i)
            ASSERT_EQ(expand("$(N" + std::to_string(i) + ")        "), std::to_string(7 * i) + "        ") << i;
}

TEST_F(ExpandMacros, AgreesWithTheInPlaceAlgorithmOnLongerTexts) {
    std::mt19937 random(6789);
    const std::string alphabet = "$$$$((())ABCx. ";
    auto word = [&](std::size_t longest) {
        std::string w(std::uniform_int_distribution<std::size_t>(0, longest)(random), ' ');
        for (char& c : w) c = alphabet[random() % alphabet.size()];
        return w;
    };
    const char* const names[] = {"A", "B", "AB", "ABC", "ABCABCA", "ABCABCAB", "CCCCCCCCC", "A B", "x"};
    instance->env.set("C=env");
    int compared = 0;
    for (int round = 0; round < 10000; ++round) {
        for (const char* name : names) {
            std::string value = word(random() % 4 == 0 ? 60 : 8);
            if (random() % 3 == 0) std::erase(value, '$');
            define(name, value.c_str());
        }
        std::string text = word(40);
        for (int i = 0; i < 3; ++i)
            text.insert(random() % (text.size() + 1), std::string("$(") + names[random() % std::size(names)] + ")");
        std::optional<std::string> expected = tarvo_test::expand_in_place(text, 400, 1 << 16);
        if (!expected) continue;
        SCOPED_TRACE(text);
        ASSERT_EQ(expand(text), *expected);
        ++compared;
    }
    EXPECT_GT(compared, 5000);
}

// A command line as read keeps long values as pieces: put together, they
// are what expansion gives, however the references fall.
TEST_F(ExpandMacros, CommandLinesInPiecesAgreeWithTheInPlaceAlgorithm) {
    std::mt19937 random(2468);
    const std::string alphabet = "$$((())ABx*. ";
    auto word = [&](std::size_t longest) {
        std::string w(std::uniform_int_distribution<std::size_t>(0, longest)(random), ' ');
        for (char& c : w) c = alphabet[random() % alphabet.size()];
        return w;
    };
    const char* const names[] = {"A", "B", "AB", "x", "*"};
    int in_pieces = 0;
    for (int round = 0; round < 3000; ++round) {
        for (const char* name : names) {
            std::string value = random() % 2 ? std::string(SHARED_VALUE_BYTES + random() % 40, 'v') : word(8);
            if (random() % 2 == 0) value.insert(random() % (value.size() + 1), word(6));
            define(name, value.c_str());
        }
        std::string text = "\t" + word(20);
        for (int i = 0; i < 3; ++i)
            text.insert(1 + random() % text.size(), std::string("$(") + names[random() % std::size(names)] + ")");
        std::optional<std::string> expected = tarvo_test::expand_in_place(text, 400, 1 << 16);
        if (!expected) continue;
        SCOPED_TRACE(text);
        ExpandedLine line;
        if (run_until_end([&] { line = expand_command_line(text.c_str()); }) != -1) {
            ASSERT_EQ("error: " + last_message, *expected);
            continue;
        }
        CommandNode node{line.text, nullptr, {}, line.pieces};
        ASSERT_EQ(command_text(&node), *expected);
        if (line.pieces) ++in_pieces;
        free_block(node.text);
        if (line.pieces) free_block(line.pieces->text_block);
        free_block(line.pieces);
    }
    EXPECT_GT(in_pieces, 1000);
}

// A value a command line holds as a piece stays as it was when the line was
// read, however its macro is set again: by a definition or in place.
TEST_F(ExpandMacros, ALineKeepsTheValueItHoldsAsAPiece) {
    std::string long_value(SHARED_VALUE_BYTES, 'x');
    define("LONG", long_value.c_str());
    ExpandedLine first = expand_command_line("\t@echo $(LONG) $(LONG)!");
    ASSERT_NE(first.pieces, nullptr);
    EXPECT_EQ(first.pieces->count, 5u);
    define("LONG", std::string(SHARED_VALUE_BYTES, 'y').c_str());
    ExpandedLine second = expand_command_line("\t$(LONG)");
    set_macro_value(macro_handle("LONG"), "z", 1);
    CommandNode one{nullptr, nullptr, {}, first.pieces};
    CommandNode two{nullptr, nullptr, {}, second.pieces};
    EXPECT_EQ(command_text(&one), "\t@echo " + long_value + " " + long_value + "!");
    EXPECT_EQ(command_text(&two), "\t" + std::string(SHARED_VALUE_BYTES, 'y'));
    EXPECT_STREQ(lookup_macro("LONG"), "z");
}

TEST_F(ExpandMacros, SelfReferenceIsStoppedNamingTheMacro) {
    define("GROW", "$(GROW)x");
    EXPECT_EQ(expand("$(GROW)"), "error: expansion of macro 'GROW' does not end (it refers to itself)");
    define("A", "$(B)");
    define("B", "$(A)");
    EXPECT_EQ(expand("$(A)").rfind("error: expansion of macro '", 0), 0u);
    // Nested ever deeper, one character out at each level: stopped at its
    // second scan, not after 64 MiB of output and as many nested scans.
    define("D", "a$(D)b");
    EXPECT_EQ(expand("$(D)"), "error: expansion of macro 'D' does not end (it refers to itself)");
    define("E", "$(F)e");
    define("F", "f$(E)");
    EXPECT_EQ(expand("$(E)"), "error: expansion of macro 'E' does not end (it refers to itself)");
    // A chain of distinct macros, each inside the one before it, ends however
    // deep; closing it onto one of its deep links never does.
    std::string chain;
    for (int i = 0; i < 40; ++i) {
        define(("C" + std::to_string(i)).c_str(), ("<$(C" + std::to_string(i + 1) + ")>").c_str());
        chain = "<" + chain + ">";
    }
    define("C40", "end");
    EXPECT_EQ(expand("$(C0)"), chain.insert(40, "end"));
    define("C40", "$(C30)");
    EXPECT_EQ(expand("$(C0)"), "error: expansion of macro 'C30' does not end (it refers to itself)");
    // Too long while a value is scanned: named after its macro, not after
    // the last reference read inside it.
    // Each "$$" is a reference read in the value, and the text crosses the
    // limit on one of them; plain runs between them keep the scan quick.
    define("$", "$$");
    std::string dollars;
    const std::string unit = "$$" + std::string(1022, 'x');
    for (std::size_t i = 0; i < (36u << 20) / unit.size(); ++i) dollars += unit;
    define("HALF", dollars.c_str());
    EXPECT_EQ(expand("$(HALF)$(HALF)"), "error: expansion of macro 'HALF' is longer than 64 MiB");
    // The same for a value without "$", copied out whole, inside another.
    define("PLAIN", std::string(33 << 20, 'x').c_str());
    define("TWICE", "$(PLAIN)$(PLAIN)");
    EXPECT_EQ(expand("$(TWICE)"), "error: expansion of macro 'PLAIN' is longer than 64 MiB");
}

// A value met again by a reference read to its last character leaves the
// scan where the value first came in: caught there, however the cycle runs,
// and before the text has grown.
TEST_F(ExpandMacros, SelfReferenceAtTheEndOfAValueIsCaughtAtOnce) {
    define("A", "x$(A)");
    define("B", "x$(C)");
    define("C", "y$(B)");
    define("D", "$(A)y");
    define("LONG", (std::string(4096, 'x') + "$(LONG)").c_str());
    define("STARRED", "x$*");
    define("*", "$(STARRED)");
    define("LAST", "$(B)");
    struct Case {
        const char* text;
        const char* name;
    };
    for (const Case& c : {
             Case{"$(A)", "A"},
             {"<$(A)>", "A"},
             {"$(B)", "B"},
             {"$(C)$(C)", "C"},
             {"$(D)", "A"},
             {"$(LONG)", "LONG"},
             {"$(STARRED)", "STARRED"},
             {"$(STARRED)x", "STARRED"},
             {"$(LAST)", "B"},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(expand(c.text),
                  std::string("error: expansion of macro '") + c.name + "' does not end (it refers to itself)");
    }
    // A cycle through many macros, each referring to the next at its end.
    const int count = 20000;
    for (int i = 0; i < count; ++i)
        define(("M" + std::to_string(i)).c_str(), ("m$(M" + std::to_string((i + 1) % count) + ")").c_str());
    EXPECT_EQ(expand("$(M0)"), "error: expansion of macro 'M0' does not end (it refers to itself)");
}

// What only looks like a cycle ends as the in-place algorithm ends.
TEST_F(ExpandMacros, ValuesMetAgainAfterTheirScanEndsAreNoCycle) {
    define("OPEN", "x$(");
    define("S", "$*");
    define("*", "$(T)");
    define("T", "$(S)*");
    define("**", "!");
    define("E", "");
    define("TWICE", "$(E)$(E)");
    struct Case {
        const char* text;
        const char* expected;
    };
    for (const Case& c : {
             // The reference runs on past the value's end into the text after it.
             Case{"$(OPEN)OPEN)OPEN)", "error: ')' expected"},
             {"$(OPEN)OPEN)OPEN)E)", "xxx"},
             // "$*" at the end of a value took its course from the "*" after it.
             {"$(S)", "!"},
             {"$(TWICE)$(TWICE)", ""},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(expand(c.text), c.expected);
    }
}

TEST_F(ExpandMacros, ManyEmptyReferencesAreNoLoop) {
    std::string text;
    for (int i = 0; i < 1200000; ++i) text += "$E";
    EXPECT_EQ(expand(text + "."), ".");
}

TEST_F(ExpandMacros, LargeValuesAndManyReferences) {
    std::string big(1 << 20, 'v');
    define("BIG", big.c_str());
    define("R", "$(S)");
    define("S", "s");
    std::string text;
    std::string expected;
    for (int i = 0; i < 10000; ++i) {
        text += "$(R)-";
        expected += "s-";
    }
    EXPECT_EQ(expand(text), expected);
    EXPECT_EQ(expand("<$(BIG)>"), "<" + big + ">");
}

}  // namespace
}  // namespace tarvo
