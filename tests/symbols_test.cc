// The shipped library exports exactly its entry points and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

namespace {

// Lists the library's dynamic symbols by running nm and cutting each line at its last space. If
// the pipe cannot be opened the set is empty, which the test reports as a mismatch.
std::set<std::string> exported_symbols(const std::string& library) {
    std::set<std::string> names;
    std::string command = "nm -D --defined-only '" + library + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string s(line);
        s.erase(std::remove(s.begin(), s.end(), '\n'), s.end());
        std::size_t space = s.rfind(' ');
        // The type letter stands just before the last space: in "0000 T foo" that space is at
        // index 6 and the letter at 5.
        std::string type = s.size() > 2 && space != std::string::npos ? s.substr(space - 1, 1) : "";
        // Only code and data that the library defines; the version node is not a symbol.
        if (type == "A") continue;
        // Without a space, npos + 1 wraps to 0 and the whole line is taken as the name.
        names.insert(s.substr(space + 1));
    }
    ::pclose(pipe);
    return names;
}

// Names are separated by any white space. A file that cannot be opened gives an empty set.
std::set<std::string> expected_symbols() {
    std::set<std::string> names;
    std::ifstream in(std::string(TARVO_SOURCE_DIR) + "/tests/exported_symbols.txt");
    std::string name;
    while (in >> name) names.insert(name);
    return names;
}

}  // namespace

TEST(SharedLibrary, ExportsExactlyTheEntryPoints) {
    std::set<std::string> expected = expected_symbols();
    // Stops here on an empty list, because a failed nm also gives an empty set and the two would
    // compare equal.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(exported_symbols(TARVO_SHARED_LIBRARY), expected);
}

namespace {

// The libraries a binary asks the dynamic loader for.
[[maybe_unused]] std::set<std::string> needed_libraries(const std::string& binary) {
    std::set<std::string> names;
    std::string command = "readelf -d '" + binary + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string s(line);
        std::size_t open = s.find("Shared library: [");
        if (open == std::string::npos) continue;
        // 17 is the length of the text searched for, so open moves to the first character after
        // the bracket: "[libc.so.6]" yields "libc.so.6".
        open += 17;
        names.insert(s.substr(open, s.find(']', open) - open));
    }
    ::pclose(pipe);
    return names;
}

}  // namespace

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVO_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer through this macro, Clang through __has_feature. The definition
// is identical to the one above, so a compiler that offers both accepts the repetition.
#define TARVO_TEST_SANITIZED 1
#endif

TEST(SharedLibrary, TheShippedBinariesBringTheirOwnRuntime) {
#if defined(TARVO_TEST_SANITIZED)
    GTEST_SKIP() << "sanitizer builds use the shared C++ runtime";
#else
    for (const char* binary : {TARVO_SHARED_LIBRARY, TARVO_CLI}) {
        SCOPED_TRACE(binary);
        std::set<std::string> needed = needed_libraries(binary);
        // Guards the loop below, which would pass without checking anything if the set were empty.
        EXPECT_TRUE(needed.count("libc.so.6")) << "readelf gave nothing";
        for (const std::string& name : needed) {
            EXPECT_EQ(name.find("libstdc++"), std::string::npos) << name;
            EXPECT_EQ(name.find("libgcc_s"), std::string::npos) << name;
        }
    }
#endif
}
