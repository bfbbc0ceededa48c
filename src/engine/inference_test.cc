/*
 * Runs resolve_inference_rules over small sets of rules, targets and files, and checks which
 * commands and which source each target ends up with. A test sets up rules with rule(), targets
 * with find_target and, where a source should exist, a file; it then resolves and reads the
 * targets back. Rules and targets stay in the run's database, so a second pass within a test meets
 * those of the first again.
 */
#include "engine/inference.h"

#include <cstring>
#include <string>
#include <vector>

#include "support/in_run.h"
#include "support/temp_dir.h"

using namespace tarvo;

namespace {

class InferenceRules : public tarvo_test::InRunTest {
protected:
    tarvo_test::TempDir dir;

    // Rules are tried in the order of these calls. The block is held once on behalf of the rule
    // itself, which the reference counts checked later include; a null command leaves the block
    // empty.
    CommandBlock* rule(const char* from, const char* to, const char* command) {
        ImplicitRule* r = new_implicit_rule();
        std::strcpy(r->from_suffix, from);
        std::strcpy(r->to_suffix, to);
        r->commands = new_command_block();
        hold_commands(r->commands);
        if (command) {
            auto* node = new_record<CommandNode>();
            node->text = dup_string(command);
            r->commands->first = node;
        }
        return r->commands;
    }
    static std::vector<std::string> dependencies(const Target* t) {
        std::vector<std::string> out;
        for (DependencyNode* n = t->dependencies.head; n; n = n->next) out.emplace_back(n->target->name());
        return out;
    }
};

}  // namespace

TEST_F(InferenceRules, FirstRuleWhoseSourceExistsWins) {
    CommandBlock* from_src = rule("src", "obj", "compile");
    CommandBlock* from_asm = rule("asm", "obj", "assemble");
    Target* both = find_target("both.obj", true);
    // Suffixes match in any letter case. The source name keeps the target's stem and takes the
    // rule's suffix as written, giving ONLY.asm.
    Target* only_asm = find_target("ONLY.OBJ", true);
    Target* neither = find_target("neither.obj", true);
    for (const char* f : {"both.src", "both.asm", "ONLY.asm"}) tarvo_test::write_file(f, "");
    resolve_inference_rules();
    EXPECT_EQ(both->commands, from_src);
    EXPECT_STREQ(both->from_suffix, "src");
    EXPECT_EQ(dependencies(both), std::vector<std::string>{"both.src"});
    EXPECT_EQ(only_asm->commands, from_asm);
    EXPECT_EQ(dependencies(only_asm), std::vector<std::string>{"ONLY.asm"});
    EXPECT_NE(find_target("only.asm", false)->time, TIME_UNKNOWN);
    EXPECT_EQ(neither->commands, nullptr);
    EXPECT_STREQ(neither->from_suffix, "asm");  // the last rule that fitted
    EXPECT_TRUE(neither->dependencies.head == nullptr);
    // Probing for a source that does not exist must not leave a target of that name behind.
    EXPECT_EQ(find_target("neither.src", false), nullptr);
    // One hold is the rule's, the other that of the single target that took the block.
    EXPECT_EQ(from_src->ref_count, 2u);
    EXPECT_EQ(from_asm->ref_count, 2u);
}

TEST_F(InferenceRules, ANamedTargetServesAsAMissingSource) {
    CommandBlock* block = rule("src", "obj", "compile");
    Target* x = find_target("x.obj", true);
    // No x.src file is written: being a target is enough for the rule to apply, and the failed
    // lookup is recorded as TIME_MISSING.
    Target* source = find_target("x.src", true);
    resolve_inference_rules();
    EXPECT_EQ(x->commands, block);
    EXPECT_EQ(source->time, TIME_MISSING);
    EXPECT_EQ(dependencies(x), std::vector<std::string>{"x.src"});
}

TEST_F(InferenceRules, SourceIsAddedLastAndNotTwice) {
    rule("c", "obj", "compile");
    Target* a = find_target("a.obj", true);
    add_dependency(a->dependencies, "a.h");
    Target* b = find_target("b.obj", true);
    // B.C is the source b.c in other letters, so it is used where it stands, ahead of b.h, and
    // nothing is appended.
    add_dependency(b->dependencies, "B.C");
    add_dependency(b->dependencies, "b.h");
    tarvo_test::write_file("a.c", "");
    tarvo_test::write_file("b.c", "");
    resolve_inference_rules();
    EXPECT_EQ(dependencies(a), (std::vector<std::string>{"a.h", "a.c"}));
    EXPECT_EQ(dependencies(b), (std::vector<std::string>{"B.C", "b.h"}));
}

// A listed source is recognised by stem, dot and suffix, whatever the
// letter case, and not by a name that only begins or ends like it.
TEST_F(InferenceRules, AListedSourceIsTheNameWithTheRulesSuffix) {
    rule("c", "obj", "compile");
    struct Case {
        const char* target;
        std::vector<std::string> listed;
        std::vector<std::string> expected;
    };
    // The stem of x.tar.obj is x.tar: the name x.tar ends where a dot is due, x.ta ends sooner,
    // and X.TAR.C fits. No name listed for z.obj fits, so z.c is found as a file and appended. A
    // target without an extension matches no rule.
    std::vector<Case> cases = {
        {"x.tar.obj", {"x.tar", "x.ta", "X.TAR.C"}, {"x.tar", "x.ta", "X.TAR.C"}},
        {"y.obj", {"y.cc", "y", "y.C"}, {"y.cc", "y", "y.C"}},
        {"z.obj", {"z.cc", "zz.c", "z.c.c"}, {"z.cc", "zz.c", "z.c.c", "z.c"}},
        {"dotless", {"dotless.c"}, {"dotless.c"}},
    };
    for (const Case& c : cases) {
        Target* t = find_target(c.target, true);
        for (const std::string& name : c.listed) add_dependency(t->dependencies, name.c_str());
    }
    tarvo_test::write_file("z.c", "");
    resolve_inference_rules();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(dependencies(find_target(c.target, false)), c.expected);
    }
    EXPECT_EQ(find_target("dotless", false)->commands, nullptr);
}

// Only the first few dependencies are searched for the source; one listed
// further on is found among all targets instead, with the same result.
TEST_F(InferenceRules, SourceListedAfterManyDependenciesIsNotAddedTwice) {
    rule("c", "obj", "compile");
    for (bool exists : {true, false}) {
        SCOPED_TRACE(exists);
        std::string stem = exists ? "long" : "gone";
        Target* t = find_target((stem + ".obj").c_str(), true);
        std::vector<std::string> expected;
        // Thirty headers put the source in place 31, past the sixteen dependencies that are
        // searched.
        for (int i = 0; i < 30; ++i) expected.push_back(stem + std::to_string(i) + ".h");
        expected.push_back(stem + ".c");
        for (const std::string& name : expected) add_dependency(t->dependencies, name.c_str());
        if (exists) tarvo_test::write_file("long.c", "");
        resolve_inference_rules();
        EXPECT_EQ(dependencies(t), expected);
        EXPECT_EQ(find_target((stem + ".c").c_str(), false)->time == TIME_MISSING, !exists);
        EXPECT_NE(t->commands, nullptr);
    }
}

TEST_F(InferenceRules, EmptyBlocksAreDroppedAndChainsFollowIntermediates) {
    CommandBlock* compile = rule("c", "obj", "compile");
    CommandBlock* generate = rule("y", "c", "generate");
    Target* x = find_target("x.obj", true);
    // A block without commands counts as none: it is released and the rule's block takes its
    // place.
    x->commands = new_command_block();
    hold_commands(x->commands);
    // The only dot belongs to the directory, so the name has no extension and from_suffix stays
    // empty.
    Target* dotless = find_target("dir.d/x", true);
    tarvo_test::write_file("x.c", "");
    tarvo_test::write_file("x.y", "");
    resolve_inference_rules();
    EXPECT_EQ(x->commands, compile);
    // Resolving x.obj made x.c a target at the end of the list being walked, so the same pass
    // reached it and gave it x.y as its source.
    Target* c = find_target("x.c", false);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->commands, generate);
    EXPECT_EQ(dependencies(c), std::vector<std::string>{"x.y"});
    EXPECT_EQ(dotless->commands, nullptr);
    EXPECT_STREQ(dotless->from_suffix, "");
}
