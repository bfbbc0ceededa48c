// What builds that ran programs leave in the host's process once they have
// returned: no thread and no descriptor of the library's own, also when the
// library is unloaded afterwards.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/message_queue.h"
#include "platform/program.h"
#include "support/temp_dir.h"
#include "support/test_host.h"
#include "tarvo/tarvo.h"

using namespace tarvo_test;

namespace {

const std::string HELPER = TARVO_TEST_PROGRAM;

// Waits (boundedly: the machine may be loaded) for a condition that must come.
template <class Condition>
bool eventually(Condition condition) {
    for (int i = 0; i < 3000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

TEST(LeftBehind, BuildsThatRanProgramsLeaveNoThreadOrDescriptor) {
    TempDir dir;
    const std::vector<std::string> threads = process_threads();
    const std::vector<std::string> descriptors = open_descriptors();
    struct Case {
        const char* name;
        std::string commands;
        uint16_t stack_mode;
    };
    for (const Case& c : {
             Case{"programs", "\ttrue\n\t-false\n\t@" + HELPER + " out x err y\n", 0},
             Case{"interpreter lines", "\tcommand.com /c exit 0\n\tcommand.com /c c:\n", 0},
             Case{"private stack", "\ttrue\n\t@" + HELPER + " out z\n", 1},
             Case{"a program that does not start", "\t-no-such-program-anywhere\n", 0},
         }) {
        SCOPED_TRACE(c.name);
        write_file("makefile", "all:\n" + c.commands);
        for (int round = 0; round < 2; ++round) {
            TestHost host;
            host.callbacks.stack_mode = c.stack_mode;
            EXPECT_EQ(host.run({}), 0) << host.text();
            EXPECT_EQ(process_threads(), threads);
            EXPECT_EQ(open_descriptors(), descriptors);
        }
    }
}

TEST(LeftBehind, AProgramGivenUpWhileRunningIsWatchedOnlyUntilItEnds) {
    TempDir dir;
    const std::vector<std::string> threads = process_threads();
    const std::vector<std::string> descriptors = open_descriptors();
    // The tool's output callback asks the wait to end: the program goes on
    // and the layer's watcher takes it.
    write_file("makefile", "all:\n\t@" + HELPER + " out started sleep 300\n");
    TestHost host;
    bool asked = false;
    host.on_piece = [&asked](const std::string&) {
        if (!asked) tarvo::PostQuitMessage(0);
        asked = true;
    };
    EXPECT_EQ(host.run({}), 1);
    EXPECT_TRUE(tarvo::testing_watcher_running());
    EXPECT_TRUE(eventually([] { return tarvo::testing_programs_kept() == 0; }));
    EXPECT_TRUE(eventually([&] { return process_threads() == threads; }));
    EXPECT_EQ(open_descriptors(), descriptors);
    // The next build joins what is left of the watcher and starts none.
    host.on_piece = nullptr;
    write_file("makefile", "all:\n\t@true\n");
    EXPECT_EQ(host.run({}), 0);
    EXPECT_FALSE(tarvo::testing_watcher_running());
    EXPECT_EQ(process_threads(), threads);
    EXPECT_EQ(open_descriptors(), descriptors);
}

using EntryFunction = int (*)(int, char**, const HostCallbacks*);

TEST(LeftBehind, TheSharedLibraryUnloadsAfterBuildsWithoutLeavingAThread) {
    TempDir dir;
    write_file("makefile", "all:\n\t@true\n\t@" + HELPER + " out x\n");
    const std::vector<std::string> threads = process_threads();
    const std::vector<std::string> descriptors = open_descriptors();
    void* library = ::dlopen(TARVO_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto entry = reinterpret_cast<EntryFunction>(::dlsym(library, "TARVO_ENTRY"));
    ASSERT_NE(entry, nullptr);
    // On a host thread of their own, whose end lets go of what the library
    // keeps for a thread.
    std::thread builds([entry] {
        for (int round = 0; round < 3; ++round) {
            TestHost host;
            TestHost::Activation active(host);
            char name[] = "tarvo";
            char* argv[] = {name, nullptr};
            EXPECT_EQ(entry(1, argv, &host.callbacks), 0);
            EXPECT_EQ(host.output, "x");
        }
    });
    builds.join();
    ASSERT_EQ(::dlclose(library), 0);
    EXPECT_EQ(::dlopen(TARVO_SHARED_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
    EXPECT_EQ(process_threads(), threads);
    EXPECT_EQ(open_descriptors(), descriptors);
}

}  // namespace
