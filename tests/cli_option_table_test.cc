// tarvo's option table, and what tells people and shells about its
// options: the man page's list of host options and the bash completion
// must name the options of the table, no more and no fewer.
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../cli/host_options.h"
#include "../cli/option_table.h"
#include "support/command.h"
#include "support/temp_dir.h"

using namespace tarvo_test;

namespace {

const std::string SOURCE_DIR = TARVO_SOURCE_DIR;

// Every way the table lets an option be written, its value shown as "V":
// "-j V", "-jV", "--jobs V", "--jobs=V", "--json".
std::set<std::string> table_spellings() {
    std::set<std::string> spellings;
    for (const tarvo_cli::OptionRecord& r : tarvo_cli::option_table()) {
        for (const char* name : {r.short_name, r.long_name}) {
            if (!name) continue;
            bool is_short = name == r.short_name;
            if (r.value_forms == 0) spellings.insert(name);
            if (r.value_forms & tarvo_cli::SEPARATE) spellings.insert(std::string(name) + " V");
            if (is_short && (r.value_forms & tarvo_cli::ATTACHED)) spellings.insert(std::string(name) + "V");
            if (!is_short && (r.value_forms & tarvo_cli::AFTER_EQUALS)) spellings.insert(std::string(name) + "=V");
        }
    }
    return spellings;
}

// The text a man page's line shows: ".BI \-j " N\fR, " \-j N" reads
// "-j N, -jN". The macros of two fonts join their arguments, .B and .I
// put a blank between them.
std::string shown_text(const std::string& line) {
    std::string text = line;
    if (line.rfind('.', 0) == 0) {
        std::istringstream in(line);
        std::string macro;
        in >> macro;
        bool alternating = macro.size() == 3;
        text.clear();
        for (char c; in >> std::ws && in.get(c);) {
            bool quoted = c == '"';
            std::string argument = quoted ? "" : std::string(1, c);
            while (in.get(c) && c != (quoted ? '"' : ' ')) argument += c;
            text += (alternating || text.empty() ? "" : " ") + argument;
        }
    }
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') plain += text[i];
        else if (i + 1 < text.size() && text[i + 1] == 'f') i += 2;  // a change of font
        else if (i + 1 < text.size()) plain += text[++i];            // \- and the like
    }
    return plain;
}

// One form of a man page's tag ("-j N", "--jobs=N") spelled as
// table_spellings spells it; a form that is no option stays as it is.
std::string spelling_of(const std::string& form) {
    if (form.size() < 2 || form[0] != '-') return form;
    std::size_t end = form[1] == '-' ? form.find_first_of(" =") : 2;
    if (end == std::string::npos || end >= form.size()) return form;
    if (form[end] == ' ') return form.substr(0, end) + " V";
    if (form[end] == '=') return form.substr(0, end) + "=V";
    return form.substr(0, end) + "V";
}

// The options of the man page's section HOST OPTIONS: the tag of each of
// its paragraphs, split at ", ".
std::set<std::string> man_page_spellings(const std::string& page) {
    std::ifstream in(page);
    std::set<std::string> spellings;
    bool in_section = false;
    bool tag_next = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(".SH", 0) == 0) in_section = line == ".SH HOST OPTIONS";
        if (!in_section) continue;
        if (tag_next) {
            std::string tag = shown_text(line);
            for (std::size_t at = 0; at <= tag.size();) {
                std::size_t comma = tag.find(", ", at);
                spellings.insert(spelling_of(tag.substr(at, comma - at)));
                at = comma == std::string::npos ? tag.size() + 1 : comma + 2;
            }
        }
        tag_next = line == ".TP";
    }
    return spellings;
}

std::string joined(const std::set<std::string>& words) {
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : " | ") + w;
    return text;
}

// What the bash completion offers for each case: the words typed after
// tarvo, the last one being completed.
std::vector<std::set<std::string>> completions(const std::vector<std::vector<std::string>>& cases) {
    std::string program = "source '" + SOURCE_DIR + "/cli/tarvo-completion.bash' || exit 1\n";
    for (const std::vector<std::string>& typed : cases) {
        program += "COMP_WORDS=('" TARVO_CLI "'";
        for (const std::string& word : typed) program += " '" + word + "'";
        program += "); COMP_CWORD=" + std::to_string(typed.size()) + "; _tarvo; echo \"${COMPREPLY[*]}\"\n";
    }
    CommandResult r = run_command({"/usr/bin/env", "bash", "-c", program});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::set<std::string>> offered;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        offered.emplace_back(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
    }
    EXPECT_EQ(offered.size(), cases.size()) << r.out;
    offered.resize(cases.size());
    return offered;
}

}  // namespace

TEST(CliOptionTable, TheManPageListsEveryOptionOfTheTableInEveryFormAndNoOther) {
    std::set<std::string> in_table = table_spellings();
    std::set<std::string> in_page = man_page_spellings(SOURCE_DIR + "/docs/tarvo.1");
    ASSERT_FALSE(in_page.empty()) << "no section HOST OPTIONS in docs/tarvo.1";
    EXPECT_EQ(joined(in_page), joined(in_table));
}

// After "--" in front the completion offers the long names, with the "="
// of those that take a value after it. A short name, or a long one that
// takes the next argument as its value, keeps the host options coming
// after it and its value (4, a count as -j wants); any other letter ends
// them, as a make switch does.
TEST(CliOptionTable, TheCompletionOffersEveryOptionOfTheTableAndNoOther) {
    TempDir dir;
    std::set<std::string> long_names;
    std::map<char, const tarvo_cli::OptionRecord*> short_names;
    std::vector<std::vector<std::string>> cases = {{"--"}};
    for (const tarvo_cli::OptionRecord& r : tarvo_cli::option_table()) {
        if (r.short_name) short_names[r.short_name[1]] = &r;
        if (!r.long_name) continue;
        long_names.insert(r.long_name + std::string(r.value_forms & tarvo_cli::AFTER_EQUALS ? "=" : ""));
        if (r.value_forms & tarvo_cli::SEPARATE) cases.push_back({r.long_name, "4", "--"});
    }
    std::size_t long_cases = cases.size();
    for (char letter : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) {
        auto record = short_names.find(letter);
        bool separate = record != short_names.end() && (record->second->value_forms & tarvo_cli::SEPARATE);
        cases.push_back(separate ? std::vector<std::string>{std::string("-") + letter, "4", "--"}
                                 : std::vector<std::string>{std::string("-") + letter, "--"});
    }
    std::vector<std::set<std::string>> offered = completions(cases);
    EXPECT_EQ(joined(offered[0]), joined(long_names));
    for (std::size_t i = 1; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i][0]);
        bool in_table = i < long_cases || short_names.count(cases[i][0][1]);
        EXPECT_EQ(joined(offered[i]), in_table ? joined(long_names) : "");
    }
}

// The table read as tarvo reads it: the options that may stand anywhere
// first, each from all the arguments, then those at the front.
TEST(CliOptionTable, AnywhereOptionsAreTakenOneAfterTheOtherThenTheFrontIsRead) {
    struct Case {
        std::vector<const char*> argv;
        std::vector<const char*> left;  // the arguments for the library, where there is no error
        int jobs;
        const char* directory;
        bool json;
        int first_make_argument;
        const char* error;
    };
    for (const Case& c : {
             Case{{"tarvo", "all", "-C", "d", "--json", "-j", "3"}, {"tarvo", "all", "--json"}, 3, "d", false, 1, ""},
             Case{{"tarvo", "--json", "-j", "--", "-Ca", "--json", "-Cb"}, {"tarvo", "--json", "--", "--json"}, -1,
                  "a/b", true, 3, ""},
             // The 4 is -j's before -C is looked for.
             Case{{"tarvo", "-C", "-j", "4"}, {}, 4, "", false, 1, "-C needs a directory name: -C DIR"},
             // The first option's error stops the rest.
             Case{{"tarvo", "--directory", "-j0"}, {}, 0, "", false, 1,
                  "the job count must be a number from 1 to 4096, not '0'"},
         }) {
        std::vector<char*> arguments;
        std::string typed;
        for (const char* a : c.argv) {
            arguments.push_back(const_cast<char*>(a));
            typed += std::string(" ") + a;
        }
        SCOPED_TRACE(typed);
        tarvo_cli::HostOptions options;
        tarvo_cli::take_anywhere_options(arguments, options);
        if (options.error.empty()) {
            tarvo_cli::read_front_options(static_cast<int>(arguments.size()), arguments.data(), options);
            EXPECT_EQ(std::vector<std::string>(arguments.begin(), arguments.end()),
                      std::vector<std::string>(c.left.begin(), c.left.end()));
        }
        EXPECT_EQ(options.jobs, c.jobs);
        EXPECT_EQ(options.directory, c.directory);
        EXPECT_EQ(options.json, c.json);
        EXPECT_EQ(options.first_make_argument, c.first_make_argument);
        EXPECT_EQ(options.error, c.error);
    }
}
