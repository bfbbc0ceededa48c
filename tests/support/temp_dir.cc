/*
 * Gives a test a directory of its own and the file helpers to work in it, with one set of
 * functions for Windows and one for POSIX systems. TempDir remembers the current directory, moves
 * the whole process into the new one, and goes back before it deletes it. The helpers pass names
 * on as given, so relative ones land in that directory while it is current. Lists of descriptors
 * and threads can be taken before and after a run and compared.
 */
#include "support/temp_dir.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarvo_test {

#if defined(_WIN32)
namespace {

// A directory of a name no other test process has taken.
std::string new_temporary_directory() {
    std::filesystem::path base = std::filesystem::temp_directory_path();
    for (unsigned attempt = 0;; ++attempt) {
        std::filesystem::path made = base / ("tarvo-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                             std::to_string(::GetTickCount64()) + "-" + std::to_string(attempt));
        std::error_code error;
        // create_directory returns false, without an error, for a directory that exists, so a
        // taken name leads to the next attempt.
        if (std::filesystem::create_directory(made, error)) return made.string();
        if (attempt > 100) throw std::runtime_error("no temporary directory");
    }
}

}  // namespace

TempDir::TempDir() {
    previous_ = std::filesystem::current_path().string();
    path_ = new_temporary_directory();
    std::filesystem::current_path(path_);
}
#else
TempDir::TempDir() {
    char cwd[4096];
    // If this fails, previous_ stays empty and the destructor does not try to go back.
    if (::getcwd(cwd, sizeof cwd)) previous_ = cwd;
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvo-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so pattern holds the real path afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    if (::chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
}
#endif

TempDir::~TempDir() {
    std::error_code ignored;
    // Windows does not remove a process's current directory, so leave it first. The error_code
    // forms are used because an exception leaving a destructor would end the program.
    if (!previous_.empty()) std::filesystem::current_path(previous_, ignored);
    // Files a test made read-only must still go.
    std::error_code walking;
    std::filesystem::recursive_directory_iterator e(path_, walking), end;
    // A directory gets its permissions before the increment that enters it, so one made unreadable
    // can still be walked.
    for (; !walking && e != end; e.increment(walking))
        std::filesystem::permissions(e->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& name, const std::string& content) {
    // Binary mode keeps "\n" and "\r\n" exactly as given on Windows too.
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    // A file that cannot be opened reads as an empty string; file_exists() tells the two apart.
    s << in.rdbuf();
    return s.str();
}

bool make_directory(const std::string& name) {
    std::error_code error;
    return std::filesystem::create_directory(name, error);
}

#if defined(_WIN32)
bool file_exists(const std::string& name) { return ::GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES; }

void set_mtime(const std::string& name, long long seconds, long nanoseconds) {
    HANDLE file = ::CreateFileA(name.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("no file to set the time of");
    // FILETIME counts steps of 100 ns from 1601, which is 11644473600 seconds before 1970; 500 ns
    // become 5 steps.
    auto ticks = static_cast<unsigned long long>((seconds + 11644473600LL) * 10000000LL + nanoseconds / 100);
    FILETIME at{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    bool set = ::SetFileTime(file, nullptr, &at, &at);
    ::CloseHandle(file);
    if (!set) throw std::runtime_error("SetFileTime failed");
}

// The process's handles, by their count: the system lists no more of them.
std::vector<std::string> open_descriptors() {
    DWORD count = 0;
    ::GetProcessHandleCount(::GetCurrentProcess(), &count);
    return {std::to_string(count)};
}

std::vector<std::string> process_threads() { return {}; }
#else
bool file_exists(const std::string& name) {
    struct stat st;
    // lstat looks at a symbolic link itself, so a link whose target is gone still counts as
    // existing.
    return ::lstat(name.c_str(), &st) == 0;
}

void set_mtime(const std::string& name, long long seconds, long nanoseconds) {
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = nanoseconds;
    times[1] = times[0];
    if (::utimensat(AT_FDCWD, name.c_str(), times, 0) != 0) throw std::runtime_error("utimensat failed");
}

// Files take the kernel's coarse clock, up to a tick (10 ms at most) behind
// the real one: 10 ms before now, after a wait of 20 ms, is both newer than
// what was written before and older than what is written next.
void touch_now(const std::string& name) {
    ::usleep(20000);
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    // One count of nanoseconds lets the subtraction borrow from the seconds: 5 s and 4000000 ns
    // become 4 s and 994000000 ns.
    long long nanoseconds = static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec - 10000000;
    set_mtime(name, nanoseconds / 1000000000, static_cast<long>(nanoseconds % 1000000000));
}

namespace {

// The names in a directory of /proc/self, without the one of the descriptor
// that reads it.
std::vector<std::string> proc_entries(const char* path) {
    std::vector<std::string> fds;
    DIR* d = ::opendir(path);
    if (!d) return fds;
    int own = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == ".." || n == std::to_string(own)) continue;
        fds.push_back(n);
    }
    ::closedir(d);
    // readdir promises no order; sorting makes two lists comparable with ==. The order is that of
    // strings, so "10" comes before "9".
    std::sort(fds.begin(), fds.end());
    return fds;
}

}  // namespace

std::vector<std::string> open_descriptors() { return proc_entries("/proc/self/fd"); }

std::vector<std::string> process_threads() { return proc_entries("/proc/self/task"); }

#endif

}  // namespace tarvo_test
