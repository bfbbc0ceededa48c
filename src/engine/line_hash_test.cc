#include "engine/line_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

using namespace tarvo;

namespace {

uint64_t hash_of(const std::string& text) {
    LineHash hash;
    hash.add(text.data(), text.size());
    return hash.value();
}

// Signing hashes a line from its pieces: every way of cutting it gives the
// hash of the whole, across the blocks of words the hash takes at a time.
TEST(LineHash, PiecesHashAsTheWholeLine) {
    std::string line;
    for (int i = 0; line.size() < 300; ++i) line += "-DOPTION_" + std::to_string(i) + " ";
    for (std::size_t first : {0, 1, 7, 31, 32, 33, 64, 100}) {
        for (std::size_t second : {0, 1, 5, 32, 95}) {
            LineHash hash;
            hash.add(line.data(), first);
            hash.add(line.data() + first, second);
            uint64_t partial = hash.value();
            hash.add(line.data() + first + second, line.size() - first - second);
            EXPECT_EQ(hash.value(), hash_of(line)) << first << " " << second;
            EXPECT_EQ(partial, hash_of(line.substr(0, first + second))) << first << " " << second;
        }
    }
}

// One byte changed anywhere, or zeros put after the line, gives another hash.
TEST(LineHash, EveryByteAndTheLengthCount) {
    std::string line(70, 'a');
    std::set<uint64_t> seen{hash_of(line), hash_of(""), hash_of(std::string(1, '\0'))};
    for (std::size_t i = 0; i < line.size(); ++i) {
        std::string changed = line;
        changed[i] = 'b';
        seen.insert(hash_of(changed));
    }
    for (std::size_t zeros = 1; zeros <= 40; ++zeros) seen.insert(hash_of(line + std::string(zeros, '\0')));
    EXPECT_EQ(seen.size(), 3 + line.size() + 40);
}

}  // namespace
