// Every example of the guides runs, so the guides cannot drift from the
// program. The markdown marks them as fenced blocks:
//
//   ```makefile            starts an example: a fresh directory with this text
//                          as its file "makefile"
//   ```text file=NAME      (any language, with file=NAME) adds the file NAME
//                          to the current example
//   ```console             commands after "$ ", each followed by exactly what
//                          it prints (standard output and standard error);
//                          "$?" in a command is the status of the one before
//   ```c                   in the host's guide: an excerpt, word for word, of
//                          a program in examples/embed (which a test builds
//                          and runs)
//
// Blocks of any other kind are not examples (installation commands, say).
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <chrono>

#include <gtest/gtest.h>

#include "support/command.h"
#include "support/temp_dir.h"

using namespace tarvo_test;

namespace {

struct Block {
    int line;             // of the opening fence, for the failure message
    std::string language; // first word of the info string
    std::string file;     // the file= word, or empty
    std::string text;
};

std::string read_source(const std::string& relative) {
    std::ifstream in(std::string(TARVO_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<Block> fenced_blocks(const std::string& markdown) {
    std::vector<Block> blocks;
    std::istringstream in(markdown);
    std::string line;
    int number = 0;
    Block* open = nullptr;
    while (std::getline(in, line)) {
        ++number;
        if (line.rfind("```", 0) != 0) {
            if (open) open->text += line + "\n";
            continue;
        }
        if (open) {
            open = nullptr;
            continue;
        }
        Block block{number, "", "", ""};
        std::istringstream info(line.substr(3));
        info >> block.language;
        for (std::string word; info >> word;)
            if (word.rfind("file=", 0) == 0) block.file = word.substr(5);
        blocks.push_back(block);
        open = &blocks.back();
    }
    EXPECT_EQ(open, nullptr) << "a fenced block is not closed";
    return blocks;
}

struct Step {
    std::string command;
    std::string expected;
};

std::vector<Step> console_steps(const Block& block) {
    std::vector<Step> steps;
    std::istringstream in(block.text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("$ ", 0) == 0) steps.push_back({line.substr(2), ""});
        else if (!steps.empty()) steps.back().expected += line + "\n";
        else ADD_FAILURE() << "line " << block.line << ": output before any command";
    }
    return steps;
}

std::string tarvo_directory() {
    std::string path = TARVO_CLI;
    return path.substr(0, path.rfind('/'));
}

// One example: a directory "work" inside a TempDir (the commands' own
// capture files stay outside it), the files, and the commands in order.
class Example {
public:
    explicit Example(const std::string& document) : document_(document) {
        ::mkdir("work", 0755);
    }
    void add_file(const std::string& name, const std::string& text) {
        write_file("work/" + name, text);
    }
    void run(const Block& block) {
        for (const Step& step : console_steps(block)) {
            SCOPED_TRACE(document_ + ":" + std::to_string(block.line) + ": $ " + step.command);
            // The file system's clock ticks in milliseconds: a command that
            // touches a file right after a build must make it newer, as it
            // does when a person types it.
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            std::string script = "cd work && exec 2>&1; (exit " + std::to_string(last_status_) +
                                 "); " + step.command;
            CommandResult r = run_command({"/bin/sh", "-c", script},
                                          {"PATH=" + tarvo_directory() + ":" + getenv("PATH")});
            EXPECT_EQ(r.out, step.expected);
            last_status_ = r.status;
        }
    }

private:
    TempDir dir_;
    std::string document_;
    int last_status_ = 0;
};

// Runs the examples of a document and gives how many makefiles it holds.
int run_examples(const std::string& document) {
    std::string markdown = read_source(document);
    EXPECT_FALSE(markdown.empty()) << document;
    std::unique_ptr<Example> example;
    int examples = 0;
    for (const Block& block : fenced_blocks(markdown)) {
        if (block.language == "makefile" && block.file.empty()) {
            example.reset();  // one directory at a time
            example = std::make_unique<Example>(document);
            example->add_file("makefile", block.text);
            ++examples;
        } else if (!block.file.empty()) {
            if (!example) example = std::make_unique<Example>(document);
            example->add_file(block.file, block.text);
        } else if (block.language == "console") {
            if (!example) example = std::make_unique<Example>(document);
            example->run(block);
        } else if (block.language == "c") {
            bool found = false;
            for (const char* source :
                 {"examples/embed/embed.c", "examples/embed/tool_host.c", "examples/embed/cancel_host.c",
                  "examples/embed/stream_host.c", "examples/embed/two_projects.c",
                  "examples/embed/header_users.c"})
                found = found || read_source(source).find(block.text) != std::string::npos;
            EXPECT_TRUE(found) << document << ":" << block.line
                               << ": not an excerpt of a program in examples/embed";
        }
    }
    return examples;
}

}  // namespace

TEST(GuideExamples, Readme) { EXPECT_GE(run_examples("README.md"), 1); }
TEST(GuideExamples, UsersGuide) { EXPECT_GE(run_examples("docs/makefiles.md"), 20); }
TEST(GuideExamples, HostsGuide) { run_examples("docs/embedding.md"); }
