// Whole runs through TARVO_ENTRY, as a host makes them, on fuzzed input:
// always with -n, in a scratch directory whose PATH is one empty directory,
// with standard input closed and a host that cancels after a budget of
// polls. A run must end with status 0 or 1 and must neither start a program
// nor write a file: the functions that would are replaced here, and trap
// while a run is on.
//
// The input is laid out as run_input.h says.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "run_input.h"
#include "tarvo/tarvo.h"

namespace {

std::atomic<bool> in_run{false};

[[noreturn]] void forbidden(const char* what) {
    std::fprintf(stderr, "a -n run called %s\n", what);
    __builtin_trap();
}

bool writes(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0; }

}  // namespace

// The calls that start programs or change files, refused during a run.
extern "C" {
int posix_spawn(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*, char* const[],
                char* const[]) {
    forbidden("posix_spawn");
}
int posix_spawnp(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*, char* const[],
                 char* const[]) {
    forbidden("posix_spawnp");
}
int execve(const char*, char* const[], char* const[]) { forbidden("execve"); }
// open and open64 differ only in name; the check and the call are one.
static int open_unless_writing(const char* path, int flags, mode_t mode) {
    if (in_run && writes(flags)) forbidden("open for writing");
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}
#define TRAPPED_OPEN(name)                                         \
    int name(const char* path, int flags, ...) {                   \
        mode_t mode = 0;                                           \
        if (flags & O_CREAT) {                                     \
            va_list args;                                          \
            va_start(args, flags);                                 \
            mode = static_cast<mode_t>(va_arg(args, int));         \
            va_end(args);                                          \
        }                                                          \
        return open_unless_writing(path, flags, mode);             \
    }
TRAPPED_OPEN(open)
TRAPPED_OPEN(open64)
#undef TRAPPED_OPEN
int utimensat(int dir, const char* path, const struct timespec times[2], int flags) {
    if (in_run) forbidden("utimensat");
    return static_cast<int>(::syscall(SYS_utimensat, dir, path, times, flags));
}
int unlink(const char* path) {
    if (in_run) forbidden("unlink");
    return static_cast<int>(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}
}

namespace {

std::string scratch;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/tarvo-whole-run-XXXXXX";
    if (!::mkdtemp(pattern) || ::chdir(pattern) != 0 || ::mkdir("empty", 0755) != 0) __builtin_trap();
    scratch = pattern;
    ::clearenv();
    // Relative, so that no word of it (through "@PATH") is a switch.
    ::setenv("PATH", "./empty", 1);
    ::close(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<std::string> words = {"tarvo", "-n"};
    for (std::string& a : fuzz_run::lay_out_input(data, size)) words.push_back(a);
    std::vector<char*> argv = fuzz_run::argument_vector(words);

    HostCallbacks callbacks = fuzz_run::reading_host(64);
    callbacks.stack_mode = size % 2;  // half the runs on the private stack
    std::size_t entries = fuzz_run::scratch_entries();
    in_run = true;
    int status = TARVO_ENTRY(static_cast<int>(words.size()), argv.data(), &callbacks);
    in_run = false;
    if (status != 0 && status != 1) __builtin_trap();
    if (fuzz_run::scratch_entries() != entries) forbidden("a call that made a file");
    return 0;
}
