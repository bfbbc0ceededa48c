/*
 * Runs the layer's calls on real files in a temporary directory and checks the results against
 * known contents and times, or against what the system says when asked directly. Files are mostly
 * prepared by path under "sub", then reached through the descriptor of "sub" that the fixture
 * opens before each test. Where the platforms differ, _WIN32 picks the expectations: FIFOs, links
 * and permission bits on one side, long paths and code pages on the other.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/directory_entries.h"
#include "platform/unique_fd.h"
#include "support/temp_dir.h"

namespace {

using namespace tarvo;

// Every name is looked up from a descriptor of "sub", so a call that looked
// it up from the working directory would find nothing.
class Files : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tarvo_test::make_directory("sub"));
        sub.reset(open_directory(WORKING_DIRECTORY, "sub"));
        ASSERT_TRUE(sub);
    }

    std::string read_whole(const char* name) {
        UniqueFd fd(open_for_reading(sub.get(), name, Blocking::blocking));
        std::string text;
        char buffer[4];  // a few reads for a short text
        // Ends at 0 or -1, so a file that cannot be opened or read yields the text gathered so
        // far, possibly none. "hello, world" takes three reads of 4 bytes and a fourth that
        // returns 0.
        for (std::ptrdiff_t n; (n = read_file(fd.get(), buffer, sizeof buffer)) > 0;) text.append(buffer, n);
        return text;
    }

    // Returns void because the ASSERT macros leave a function with a plain return; a failure here
    // ends this helper, not the test that called it. The descriptor is closed on return, so a
    // later look-up or read by name finds the finished file.
    void write_to(const char* name, WriteMode mode, const std::string& text) {
        UniqueFd fd(open_for_writing(sub.get(), name, mode));
        ASSERT_TRUE(fd);
        ASSERT_EQ(write_file(fd.get(), text.data(), text.size()), static_cast<std::ptrdiff_t>(text.size()));
    }

    // Declared before sub and therefore destroyed after it: the directory's descriptor is closed
    // before the temporary directory object goes.
    tarvo_test::TempDir dir;
    UniqueFd sub;
};

// Goes through a table of names for kind, permission and error, then compares size, time and
// identity of one file with what the system itself reports.
TEST_F(Files, LookUpTellsKindPermissionTimeAndWhyNot) {
    tarvo_test::write_file("sub/plain", "abc");
    // 500 ns is five whole ticks of 100 ns, so the time comes back exactly from a Windows file
    // system too.
    tarvo_test::set_mtime("sub/plain", 1234567890, 500);
    tarvo_test::write_file("sub/locked", "");
    ASSERT_EQ(::chmod("sub/locked", 0444), 0);
    ASSERT_TRUE(tarvo_test::make_directory("sub/dir"));
#if !defined(_WIN32)
    tarvo_test::write_file("sub/group-writable", "");
    // Only the group may write here, which shows that the owner's write bit alone does not decide
    // read_only.
    ASSERT_EQ(::chmod("sub/group-writable", 0464), 0);
    ASSERT_EQ(::mkfifo("sub/fifo", 0644), 0);
    ASSERT_EQ(::symlink("plain", "sub/link"), 0);
    ASSERT_EQ(::symlink("nowhere", "sub/dangling"), 0);
#endif

    constexpr auto F = SymbolicLinks::followed;
    // The Windows rows all follow links, so N has no use there and would draw a warning.
    [[maybe_unused]] constexpr auto N = SymbolicLinks::not_followed;
    struct Case {
        const char* name;
        SymbolicLinks links;
        bool exists, regular, directory, fifo, read_only;
        int error;  // when it does not exist
    };
    const Case cases[] = {
        {"plain", F, true, true, false, false, false, 0},
        {"locked", F, true, true, false, false, true, 0},
        {"dir", F, true, false, true, false, false, 0},
        {"missing", F, false, false, false, false, false, ENOENT},
#if defined(_WIN32)
        // Windows has no FIFOs in the file system, a read-only attribute in
        // place of permissions, and finds no such path below a plain file.
        // Its symbolic links take a privilege to make.
        {"plain/below", F, false, false, false, false, false, ENOENT},
        {"dir\\..\\plain", F, true, true, false, false, false, 0},
#else
        {"group-writable", F, true, true, false, false, false, 0},  // any write bit will do
        {"fifo", F, true, false, false, true, false, 0},
        {"link", F, true, true, false, false, false, 0},
        {"link", N, true, false, false, false, false, 0},
        {"dangling", F, false, false, false, false, false, ENOENT},
        {"dangling", N, true, false, false, false, false, 0},
        {"plain/below", F, false, false, false, false, false, ENOTDIR},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.links == F ? " followed" : " not followed"));
        FileFacts facts = look_up_file(sub.get(), c.name, c.links);
        // The error is read directly after the look-up, before another system call can change
        // errno. Names that exist are not asked, since a success need not clear an older error.
        if (!c.exists) {
            EXPECT_EQ(last_error(), c.error);
        }
        EXPECT_EQ(facts.exists, c.exists);
        EXPECT_EQ(facts.regular, c.regular);
        EXPECT_EQ(facts.directory, c.directory);
        EXPECT_EQ(facts.fifo, c.fifo);
        EXPECT_EQ(facts.read_only, c.read_only);
    }

#if defined(_WIN32)
    FileFacts plain = look_up_file(sub.get(), "plain", F);
    // Asks the system for the identity without the layer, so a mistake in how the layer joins the
    // two halves of the file index would show.
    HANDLE file = ::CreateFileA("sub/plain", FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    ASSERT_TRUE(::GetFileInformationByHandle(file, &info));
    ::CloseHandle(file);
    uint64_t device = info.dwVolumeSerialNumber;
    uint64_t inode = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
#else
    // Looked up through the link and compared with a stat of "plain": equal device and inode prove
    // that the facts are those of the target.
    FileFacts plain = look_up_file(sub.get(), "link", F);
    struct stat st;
    ASSERT_EQ(::stat("sub/plain", &st), 0);
    auto device = static_cast<uint64_t>(st.st_dev);
    auto inode = static_cast<uint64_t>(st.st_ino);
#endif
    EXPECT_EQ(plain.size, 3);
    EXPECT_EQ(plain.modified.seconds, 1234567890);
    EXPECT_EQ(plain.modified.nanoseconds, 500);
    EXPECT_EQ(plain.device, device);
    EXPECT_EQ(plain.inode, inode);
}

TEST_F(Files, WritingTruncatesOrAppendsAndAnOpenFileIsTheSameFile) {
    write_to("out", WriteMode::truncate, "hello");
    write_to("out", WriteMode::append, ", world");
    EXPECT_EQ(read_whole("out"), "hello, world");

    // Nonblocking makes no difference to a regular file; it must open and be described like any
    // other.
    UniqueFd fd(open_for_reading(sub.get(), "out", Blocking::nonblocking));
    FileFacts open_facts = look_up_open_file(fd.get());
    FileFacts named_facts = look_up_file(sub.get(), "out", SymbolicLinks::followed);
    EXPECT_TRUE(open_facts.exists && open_facts.regular);
    // 5 bytes of "hello" and 7 of ", world": the second write was added and did not replace the
    // first.
    EXPECT_EQ(open_facts.size, 12);
    EXPECT_EQ(open_facts.device, named_facts.device);
    EXPECT_EQ(open_facts.inode, named_facts.inode);

    // Shorter than what the file holds, so that a missing truncation shows: the text would read
    // "xello, world".
    write_to("out", WriteMode::truncate, "x");
    EXPECT_EQ(read_whole("out"), "x");
    EXPECT_EQ(open_for_reading(sub.get(), "missing", Blocking::blocking), -1);
    EXPECT_EQ(last_error(), ENOENT);
}

// FIFOs in the file system are POSIX's alone.
#if !defined(_WIN32)
TEST_F(Files, AFifoOpensAtOnceAndIsWaitedForUntilItsWriterWrites) {
    ASSERT_EQ(::mkfifo("sub/fifo", 0644), 0);
    // The reader is opened first and nonblocking, as a blocking open would wait for a writer that
    // this single thread has yet to open.
    UniqueFd reader(open_for_reading(sub.get(), "fifo", Blocking::nonblocking));
    ASSERT_TRUE(reader);
    char c;
    EXPECT_EQ(wait_until_readable(reader.get(), 10), 0);
    // Before any writer, a read tells nothing: readers wait first.
    EXPECT_EQ(read_file_once(reader.get(), &c, 1), 0);
    // Opening a FIFO for writing waits until it has a reader; the one above is open, so this
    // returns at once.
    UniqueFd writer(open_for_writing(sub.get(), "fifo", WriteMode::append));
    ASSERT_TRUE(writer);
    // With a writer present an empty FIFO is no longer at its end: the same read that gave 0 above
    // now fails with EAGAIN.
    EXPECT_EQ(read_file_once(reader.get(), &c, 1), -1);
    EXPECT_EQ(last_error(), EAGAIN);
    ASSERT_EQ(write_file(writer.get(), "z", 1), 1);
    // The byte is already in the FIFO, so the 1000 ms are an upper limit and are not normally
    // spent.
    EXPECT_GT(wait_until_readable(reader.get(), 1000), 0);
    EXPECT_EQ(read_file_once(reader.get(), &c, 1), 1);
    EXPECT_EQ(c, 'z');
}
#endif

TEST_F(Files, TimesAreSetWithoutCreatingAndRemovingSparesDirectories) {
    tarvo_test::write_file("sub/plain", "");
    // A whole number of the 100 ns that Windows keeps.
    ASSERT_TRUE(set_file_times(sub.get(), "plain", WallTime{1000000000, 300}));
    FileFacts facts = look_up_file(sub.get(), "plain", SymbolicLinks::followed);
    EXPECT_EQ(facts.modified.seconds, 1000000000);
    EXPECT_EQ(facts.modified.nanoseconds, 300);

    WallTime before = wall_clock();
    ASSERT_TRUE(set_file_times_to_now(sub.get(), "plain"));
    // The old time lies far in the past, so passing means that it was replaced. One second is
    // allowed because a file system may stamp from a coarser clock that lags slightly behind
    // wall_clock().
    EXPECT_GE(look_up_file(sub.get(), "plain", SymbolicLinks::followed).modified.seconds, before.seconds - 1);

    EXPECT_FALSE(set_file_times(sub.get(), "missing", before));
    EXPECT_FALSE(set_file_times_to_now(sub.get(), "missing"));
    // Checked after both calls, so neither of them can have created the file while reporting
    // failure.
    EXPECT_FALSE(look_up_file(sub.get(), "missing", SymbolicLinks::followed).exists);

    ASSERT_TRUE(tarvo_test::make_directory("sub/dir"));
    // The directory is empty, so it is its kind and not its contents that makes the removal fail.
    EXPECT_FALSE(remove_file(sub.get(), "dir"));
    EXPECT_TRUE(look_up_file(sub.get(), "dir", SymbolicLinks::followed).exists);
    EXPECT_TRUE(remove_file(sub.get(), "plain"));
    EXPECT_FALSE(look_up_file(sub.get(), "plain", SymbolicLinks::followed).exists);
}

// The names alone come to 1390 bytes (10 of 34 characters, 30 of 35), so a buffer of 512 cannot
// take them in one read and the listing has to go on where the last read stopped.
TEST_F(Files, EveryDirectoryEntryComesOnceThroughASmallBuffer) {
    std::set<std::string> made{".", ".."};
    for (int i = 0; i < 40; ++i) {
        std::string name = "an-entry-with-a-rather-long-name-" + std::to_string(i);
        tarvo_test::write_file("sub/" + name, "");
        made.insert(name);
    }
    UniqueFd listed(open_directory(sub.get(), "."));
    ASSERT_TRUE(listed);
    alignas(8) char buffer[512];  // a handful of entries a read
    // A multiset keeps repeats, which a plain set would hide.
    std::multiset<std::string> seen;
    int reads = 0;
    // The inner loop takes entries out of one filled buffer, with take_directory_entry moving at
    // forward, until the got bytes are used up; then the outer loop reads again, until 0 or -1.
    for (std::ptrdiff_t got; (got = read_directory_entries(listed.get(), buffer, sizeof buffer)) > 0; ++reads)
        for (std::ptrdiff_t at = 0; at < got;) seen.insert(take_directory_entry(buffer, at));
    EXPECT_GT(reads, 1);
    // Equal sets show that no name is missing or foreign; the equal sizes below show that none
    // came twice.
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), made);
    EXPECT_EQ(seen.size(), made.size());
    EXPECT_EQ(open_directory(sub.get(), "missing"), -1);
}

TEST_F(Files, NoDescriptorOpenedHereReachesAStartedProgram) {
    tarvo_test::write_file("sub/plain", "");
    UniqueFd opened[] = {UniqueFd(open_for_reading(sub.get(), "plain", Blocking::blocking)),
                         UniqueFd(open_for_writing(sub.get(), "plain", WriteMode::append)),
                         UniqueFd(open_directory(sub.get(), ".")), UniqueFd(duplicate_standard_input())};
    for (const UniqueFd& fd : opened) {
        // Rules out the -1 of a failed open and also descriptor 0, so the copy of standard input
        // is truly another descriptor.
        ASSERT_GT(fd.get(), 0);
#if defined(_WIN32)
        DWORD flags = 0;
        ASSERT_TRUE(::GetHandleInformation(reinterpret_cast<HANDLE>(fd.get()), &flags));
        EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
#else
        EXPECT_NE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0);
#endif
    }
}

#if defined(_WIN32)
// The names in sub, as the layer lists them.
std::set<std::string> listed(SystemHandle directory, const char* name) {
    std::set<std::string> names;
    UniqueFd fd(open_directory(directory, name));
    alignas(8) char buffer[4096];
    for (std::ptrdiff_t got; (got = read_directory_entries(fd.get(), buffer, sizeof buffer)) > 0;)
        for (std::ptrdiff_t at = 0; at < got;) names.insert(take_directory_entry(buffer, at));
    return names;
}

// Past MAX_PATH, by a relative name from the working directory and from a
// handle of a directory on the way, in either kind of slash.
TEST_F(Files, NamesPastTheOldLimitOf260Work) {
    std::wstring made = L"\\\\?\\" + std::filesystem::current_path().wstring() + L"\\sub";
    std::string deep;
    // Removed here: the C++ library's own removal stops at MAX_PATH.
    std::vector<std::wstring> directories;
    // Removes the directories from the deepest up, since RemoveDirectoryW takes only empty ones.
    // As a destructor it also runs when an ASSERT leaves the test early, and through the reference
    // it sees the directories added after it was set up.
    struct RemoveAtEnd {
        std::vector<std::wstring>& made;
        ~RemoveAtEnd() {
            for (auto d = made.rbegin(); d != made.rend(); ++d) ::RemoveDirectoryW(d->c_str());
        }
    } remove_at_end{directories};
    // Six parts of 50 characters, 'a' to 'f', with five slashes make 305 characters; "/file.txt"
    // brings the name to 314, past 260 even before the directory in front is counted.
    for (char c = 'a'; c < 'g'; ++c) {
        std::string part(50, c);
        deep += (deep.empty() ? "" : "/") + part;
        made += L"\\" + std::wstring(part.begin(), part.end());
        ASSERT_TRUE(::CreateDirectoryW(made.c_str(), nullptr));
        directories.push_back(made);
    }
    std::string name = deep + "/file.txt";
    ASSERT_GT(std::filesystem::current_path().string().size() + name.size(), 300u);
    write_to(name.c_str(), WriteMode::truncate, "long");
    EXPECT_EQ(read_whole(name.c_str()), "long");
    std::string from_here = "sub\\" + name;
    FileFacts facts = look_up_file(WORKING_DIRECTORY, from_here.c_str(), SymbolicLinks::followed);
    EXPECT_TRUE(facts.exists && facts.regular);
    EXPECT_EQ(facts.size, 4);
    // Declared after remove_at_end and so closed before it runs, which leaves the deepest
    // directory free to be removed.
    UniqueFd deep_directory(open_directory(sub.get(), deep.c_str()));
    ASSERT_TRUE(deep_directory);
    EXPECT_EQ(look_up_file(deep_directory.get(), "file.txt", SymbolicLinks::followed).size, 4);
    EXPECT_EQ(listed(deep_directory.get(), "."), (std::set<std::string>{".", "..", "file.txt"}));
    // Climbs out of the deepest directory and back into it by its own name, so ".." has to work in
    // a name joined to a long directory path.
    std::string round_about = "..\\" + std::string(50, 'f') + "\\file.txt";
    ASSERT_TRUE(set_file_times(deep_directory.get(), round_about.c_str(), WallTime{1000000000, 0}));
    EXPECT_EQ(look_up_file(sub.get(), name.c_str(), SymbolicLinks::followed).modified.seconds, 1000000000);
    // The file has to go before the test ends, or its directory would not be empty and could not
    // be removed.
    EXPECT_TRUE(remove_file(sub.get(), name.c_str()));
    EXPECT_FALSE(look_up_file(deep_directory.get(), "file.txt", SymbolicLinks::followed).exists);
}

// Names are bytes of the ANSI code page, turned into the system's UTF-16 and
// back: a name the code page cannot hold is left out of a listing, and bytes
// that are no text of it are refused, never replaced by something else.
TEST_F(Files, NamesAreTextOfTheCodePage) {
    UINT code_page = ::GetACP();
    // The expected bytes below are known for these two code pages alone; under another one the
    // test is skipped.
    if (code_page != 1252 && code_page != CP_UTF8) GTEST_SKIP() << "code page " << code_page;
    const std::string e_acute = code_page == CP_UTF8 ? "\xc3\xa9" : "\xe9";
    write_to((e_acute + ".txt").c_str(), WriteMode::truncate, "");
    // Opened by its UTF-16 name without the layer, which shows that the bytes given to write_to
    // became the right character and not two others.
    HANDLE made = ::CreateFileW(L"sub\\\x00e9.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(made, INVALID_HANDLE_VALUE);
    ::CloseHandle(made);
    // U+4E2D has no place in code page 1252, so there the listing must leave this file out; under
    // UTF-8 it appears as the three bytes added to expected below.
    made = ::CreateFileW(L"sub\\\x4e2d.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    ::CloseHandle(made);
    std::set<std::string> expected{".", "..", e_acute + ".txt"};
    if (code_page == CP_UTF8) expected.insert("\xe4\xb8\xad.txt");
    EXPECT_EQ(listed(sub.get(), "."), expected);
    // The byte 0xFF never occurs in UTF-8, while in 1252 it is an ordinary letter, so the refusal
    // is tested under UTF-8 alone.
    if (code_page == CP_UTF8) {
        EXPECT_FALSE(look_up_file(sub.get(), "\xff.txt", SymbolicLinks::followed).exists);
        EXPECT_EQ(last_error(), EILSEQ);
    }
}
#endif

}  // namespace
