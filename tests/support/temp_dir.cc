#include "support/temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarvo_test {

TempDir::TempDir() {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) previous_ = cwd;
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvo-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    if (::chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
}

TempDir::~TempDir() {
    if (!previous_.empty() && ::chdir(previous_.c_str()) != 0) {
    }
    std::error_code ignored;
    // Files a test made read-only must still go.
    for (auto& e : std::filesystem::recursive_directory_iterator(path_, ignored))
        std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& name, const std::string& content) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool file_exists(const std::string& name) {
    struct stat st;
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
    std::sort(fds.begin(), fds.end());
    return fds;
}

}  // namespace

std::vector<std::string> open_descriptors() { return proc_entries("/proc/self/fd"); }

std::vector<std::string> process_threads() { return proc_entries("/proc/self/task"); }

}  // namespace tarvo_test
