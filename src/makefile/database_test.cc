#include "makefile/database.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_environment.h"
#include "support/in_run.h"

using tarvo_test::InRunTest;
using namespace tarvo;

namespace {

std::vector<std::string> names(const DependencyList& list) {
    std::vector<std::string> out;
    for (DependencyNode* n = list.head; n; n = n->next) out.emplace_back(n->target->name());
    return out;
}

class MakeDatabase : public InRunTest {};

}  // namespace

TEST_F(MakeDatabase, TargetsCompareWithoutCaseAndKeepTheFirstSpelling) {
    Target* t = find_target("foo.obj", true);
    EXPECT_EQ(find_target("FOO.OBJ", true), t);
    EXPECT_STREQ(t->name(), "foo.obj");
    EXPECT_EQ(find_target("unknown", false), nullptr);
    EXPECT_EQ(find_target("unknown", false), nullptr);
    EXPECT_EQ(instance->db.target_list, t);
    EXPECT_EQ(t->next, nullptr);
}

// Names are hashed eight bytes at a time: lengths about a word's edge, every
// byte position of a capital, and bytes that only look like capitals once
// their high bit is dropped ("\xC1" is not "\xE1", "@" and "[" not letters).
TEST_F(MakeDatabase, EveryNameFindsItsOwnTargetWhateverItsCase) {
    std::vector<std::string> spelled;
    for (std::size_t length : {1, 7, 8, 9, 15, 16, 17, 40})
        for (std::size_t at = 0; at < length; ++at) {
            std::string name(length, 'x');
            name[at] = 'q';
            spelled.push_back(name);
        }
    for (const char* odd : {"\xC1.o", "\xE1.o", "@.o", "`.o", "[.o", "{.o", "Z.o\x9A", "z.o\xBA"})
        spelled.push_back(odd);
    std::vector<Target*> targets;
    for (const std::string& name : spelled) targets.push_back(find_target(name.c_str(), true));
    for (std::size_t i = 0; i < spelled.size(); ++i) {
        SCOPED_TRACE(spelled[i]);
        std::string upper = spelled[i];
        for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        EXPECT_EQ(find_target(upper.c_str(), false), targets[i]);
        for (std::size_t j = 0; j < i; ++j) ASSERT_NE(targets[j], targets[i]);
    }
    EXPECT_EQ(find_target("\xC1.O", false), targets[targets.size() - 8]);
    EXPECT_EQ(find_target("xxxxxxxQQ", false), nullptr);
}

TEST_F(MakeDatabase, DependencyListsDropRepeatedNamesShortAndLong) {
    for (int length : {3, 500}) {
        SCOPED_TRACE(length);
        DependencyList list{};
        std::vector<std::string> expected;
        for (int i = 0; i < length; ++i) {
            std::string name = "dep" + std::to_string(i);
            add_dependency(list, name.c_str());
            expected.push_back(name);
        }
        for (int i = length - 1; i >= 0; --i) add_dependency(list, ("DEP" + std::to_string(i)).c_str());
        EXPECT_EQ(names(list), expected);
        // Without its index (as after reading) the list still refuses
        // repeats, and takes new names after the old.
        drop_dependency_index(list);
        for (int i = 0; i < length; i += 7) add_dependency(list, ("Dep" + std::to_string(i)).c_str());
        add_dependency(list, "new");
        add_dependency(list, "dep0");
        expected.push_back("new");
        EXPECT_EQ(names(list), expected);
        free_dependency_list(list);
        EXPECT_EQ(list.head, nullptr);
    }
}

// A target made by the name's own lookup is appended unsearched; a long list
// of those gets its index only when a known name is added, and must still
// refuse every repeat after that.
TEST_F(MakeDatabase, KnownNamesAmongNewOnesAreStillRefusedOnce) {
    find_target("known", true);
    DependencyList list{};
    std::vector<std::string> expected;
    auto add_new = [&](int count) {
        for (int i = 0; i < count; ++i) {
            std::string name = "fresh" + std::to_string(expected.size());
            add_dependency(list, name.c_str());
            expected.push_back(name);
        }
    };
    add_new(40);
    add_dependency(list, "known");
    expected.push_back("known");
    add_new(40);
    for (const char* repeat : {"KNOWN", "fresh0", "fresh39", "fresh80", "Fresh60"}) add_dependency(list, repeat);
    add_new(3);
    add_dependency(list, "fresh82");
    EXPECT_EQ(names(list), expected);
    free_dependency_list(list);
}

// A guess is taken only when it bears the name, whatever the guess: the
// result is always find_target's.
TEST_F(MakeDatabase, AGuessedTargetIsTheOneTheIndexWouldGive) {
    std::vector<Target*> known;
    for (const char* name : {"a.o", "ab.o", "a.obj", "A.O.x", "b.o", "app"}) known.push_back(find_target(name, true));
    std::vector<const Target*> guesses(known.begin(), known.end());
    guesses.push_back(nullptr);
    for (std::string name : {"a.o", "A.O", "ab.o", "a.ob", "a.objx", "b.O", "app", "ap", "new.o"}) {
        for (const Target* guess : guesses) {
            SCOPED_TRACE(name + " guessing " + (guess ? guess->name() : "nothing"));
            Target* expected = find_target(name.c_str(), false);
            std::string text = name + ": more text";
            Target* found = find_target_guessing(guess, text.c_str(), name.size());
            if (expected) EXPECT_EQ(found, expected);
            else EXPECT_STREQ(found->name(), name.c_str());
            EXPECT_EQ(find_target(name.c_str(), false), found);
        }
    }
}

TEST_F(MakeDatabase, MacroDefinitionsAndProtection) {
    define_macro("CC", "   cl  ", false);
    EXPECT_STREQ(lookup_macro("CC"), "cl  ");
    define_macro("CC", "gcc", false);
    EXPECT_STREQ(lookup_macro("CC"), "gcc");
    EXPECT_STREQ(lookup_macro("cc"), "");
    define_macro("P", "first", true);
    define_macro("P", "second", true);
    define_macro("P", "third", false);
    EXPECT_STREQ(lookup_macro("P"), "first");
    // A definition to the value already held still protects the macro.
    define_macro("Q", "same", false);
    define_macro("Q", "  same", true);
    define_macro("Q", "other", false);
    EXPECT_STREQ(lookup_macro("Q"), "same");
    std::vector<std::string> order;
    for (Macro* m = instance->db.macro_list; m; m = m->next) order.emplace_back(m->name);
    EXPECT_EQ(order, (std::vector<std::string>{"CC", "P", "Q"}));
}

// A handle's value set again to what it holds changes nothing; any other
// value replaces it, "$" noted, and a protected macro keeps its own.
TEST_F(MakeDatabase, AHandleTakesEachNewValueAndSkipsTheSameOne) {
    Macro* m = macro_handle("**");
    for (const char* value : {"", "$", "$", "a b", "a b", "  a b", "", "x$y", "x$y", "x"}) {
        SCOPED_TRACE(value);
        set_macro_value(m, value, std::strlen(value));
        std::string_view expected(value + std::strspn(value, " "));
        MacroText text = lookup_macro_text(instance->db, instance->env, "**", 2);
        EXPECT_EQ(std::string_view(text.value, text.length), expected);
        EXPECT_EQ(text.has_dollar, expected.find('$') != std::string_view::npos);
        EXPECT_STREQ(lookup_macro("**"), std::string(expected).c_str());
    }
    define_macro("**", "kept", true);
    set_macro_value(m, "other", 5);
    set_macro_value(m, "kept", 4);
    EXPECT_STREQ(lookup_macro("**"), "kept");
}

// The environment's names are found as the system finds them (on Windows
// whatever their case); a macro's name is always its exact bytes.
TEST_F(MakeDatabase, MacrosShadowTheRunsEnvironment) {
    const char* other_case = VARIABLE_NAMES_IGNORE_CASE ? "from env" : "";
    instance->env.set("TARVO_DB_TEST=from env");
    EXPECT_STREQ(lookup_macro("TARVO_DB_TEST"), "from env");
    EXPECT_STREQ(lookup_macro("tarvo_db_test"), other_case);
    define_macro("TARVO_DB_TEST", "macro", false);
    EXPECT_STREQ(lookup_macro("TARVO_DB_TEST"), "macro");
    EXPECT_STREQ(lookup_macro("tarvo_db_test"), other_case);
}

TEST_F(MakeDatabase, SharedCommandBlockLivesUntilItsLastHolderLetsGo) {
    CommandBlock* block = new_command_block();
    CommandNode* line = new_record<CommandNode>();
    line->text = dup_string("\techo");
    block->first = line;
    hold_commands(block);
    hold_commands(block);
    std::size_t live = instance->heap.live_blocks();
    release_commands(block);
    EXPECT_EQ(instance->heap.live_blocks(), live);
    release_commands(block);
    EXPECT_EQ(instance->heap.live_blocks(), live - 3);
    release_commands(nullptr);
}
