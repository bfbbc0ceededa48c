// The shipped library exports exactly its entry points and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

namespace {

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
        std::string type = s.size() > 2 && space != std::string::npos ? s.substr(space - 1, 1) : "";
        // Only code and data that the library defines; the version node is not a symbol.
        if (type == "A") continue;
        names.insert(s.substr(space + 1));
    }
    ::pclose(pipe);
    return names;
}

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
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(exported_symbols(TARVO_SHARED_LIBRARY), expected);
}
