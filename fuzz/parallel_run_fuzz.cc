// Whole real runs of four jobs through tarvo_run, as a host makes them, on
// fuzzed input, in a scratch directory of their own whose PATH is a folder
// holding copies of true and false, with standard input closed and a host
// that cancels after a budget of polls. Only those two programs start:
// while a run is on, the start of any other fails as a file that may not be
// run would, and so do opening a file for writing, unlink and setting a
// file's times, so that nothing a command line says changes a file. The C
// library's own ways of starting a program trap: the engine starts none
// through them, and one that did would pass by the check.
//
// A run must end with status 0 or 1 (false fails with 1), having reaped
// every program it started and let go of them all, and must leave the
// scratch directory as it found it.
//
// The input is laid out as run_input.h says.
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "exec/term_watch.h"
#include "platform/program.h"
#include "run_input.h"
#include "tarvo/tarvo.h"

namespace {

std::atomic<bool> in_run{false};

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "a parallel run %s\n", what);
    __builtin_trap();
}

bool writes(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0; }

int refused() {
    errno = EACCES;
    return -1;
}

using SyscallFunction = long (*)(long, ...);
SyscallFunction real_syscall = nullptr;

// The copies of true and false, by their device and inode: a name that
// reaches them by any path may start, no other file.
struct FileId {
    dev_t device;
    ino_t inode;
};
FileId allowed[2];

// The children the run started programs in, as they told it: they share
// this memory until the program runs.
constexpr std::size_t MOST_STARTS = 4096;
pid_t started[MOST_STARTS];
std::atomic<std::size_t> started_count{0};

// Found before the first run: the child that starts a program must not
// call the dynamic linker.
__attribute__((constructor)) void find_real_syscall() {
    if (real_syscall) return;
    real_syscall = reinterpret_cast<SyscallFunction>(::dlsym(RTLD_NEXT, "syscall"));
    if (!real_syscall) __builtin_trap();
}

// Runs in the child that shares the caller's memory and stack rules (see
// platform/child_start-posix.cc): plain system calls only.
__attribute__((no_sanitize("address", "undefined"))) bool may_start(const char* path) {
    struct stat st;
    if (real_syscall(SYS_newfstatat, AT_FDCWD, path, &st, 0) != 0) return false;
    for (const FileId& id : allowed)
        if (st.st_dev == id.device && st.st_ino == id.inode) return true;
    return false;
}

}  // namespace

extern "C" {
// The engine starts a program in a child of its own by the execve system
// call; here is where the program is looked at.
__attribute__((no_sanitize("address", "undefined"))) long syscall(long number, ...) {
    va_list list;
    va_start(list, number);
    long a[6];
    for (long& value : a) value = va_arg(list, long);
    va_end(list);
    find_real_syscall();  // a constructor that runs before this file's may call it
    if (number == SYS_execve && in_run) {
        std::size_t slot = started_count++;
        if (slot < MOST_STARTS) started[slot] = static_cast<pid_t>(real_syscall(SYS_getpid));
        if (!may_start(reinterpret_cast<const char*>(a[0]))) return refused();
    }
    return real_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
int posix_spawn(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*, char* const[],
                char* const[]) {
    fault("called posix_spawn");
}
int posix_spawnp(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*, char* const[],
                 char* const[]) {
    fault("called posix_spawnp");
}
int execve(const char*, char* const[], char* const[]) { fault("called execve"); }
// open and open64 differ only in name; the check and the call are one.
static int open_unless_writing(const char* path, int flags, mode_t mode) {
    if (in_run && writes(flags)) return refused();
    return static_cast<int>(real_syscall(SYS_openat, AT_FDCWD, path, flags, mode));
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
    if (in_run) return refused();
    return static_cast<int>(real_syscall(SYS_utimensat, dir, path, times, flags));
}
int unlink(const char* path) {
    if (in_run) return refused();
    return static_cast<int>(real_syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}
}

namespace {

void copy_program(const char* from, const char* to, FileId& id) {
    FILE* in = std::fopen(from, "rb");
    FILE* out = std::fopen(to, "wb");
    if (!in || !out) __builtin_trap();
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) std::fwrite(buffer, 1, n, out);
    std::fclose(in);
    std::fclose(out);
    struct stat st;
    if (::chmod(to, 0755) != 0 || ::stat(to, &st) != 0) __builtin_trap();
    id = FileId{st.st_dev, st.st_ino};
}

// Every program of the run is reaped by its end (a child of the process
// that is not one of them, such as the sanitizer's symbolizer, is no
// concern); the table lets go of them soon after.
void check_programs_let_go() {
    std::size_t count = std::min<std::size_t>(started_count, MOST_STARTS);
    for (std::size_t i = 0; i < count; ++i) {
        int status;
        if (::waitpid(started[i], &status, WNOHANG) != -1 || errno != ECHILD)
            fault("returned with a program unreaped");
    }
    started_count = 0;
    for (int i = 0; i < 2000 && tarvo::testing_programs_kept() != 0; ++i) ::usleep(1000);
    if (tarvo::testing_programs_kept() != 0) fault("returned with a program kept");
    if (tarvo::testing_term_watch_count() != 0) fault("returned with a program watched");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/tarvo-parallel-run-XXXXXX";
    if (!::mkdtemp(pattern) || ::chdir(pattern) != 0 || ::mkdir("bin", 0755) != 0) __builtin_trap();
    copy_program("/bin/true", "bin/true", allowed[0]);
    copy_program("/bin/false", "bin/false", allowed[1]);
    ::clearenv();
    // Relative, so that no word of it (through "@PATH") is a switch.
    ::setenv("PATH", "./bin", 1);
    ::close(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<std::string> words = {"tarvo"};
    for (std::string& a : fuzz_run::lay_out_input(data, size)) words.push_back(a);
    std::vector<char*> argv = fuzz_run::argument_vector(words);

    // Canceled anywhere from after the first program to after the 48th.
    HostCallbacks callbacks = fuzz_run::reading_host(static_cast<int16_t>(1 + size % 48));
    callbacks.stack_mode = (size / 48) % 2;  // half the runs on the private stack
    TarvoRunOptions options = TARVO_RUN_OPTIONS_INIT;
    options.jobs = 4;
    std::size_t entries = fuzz_run::scratch_entries();
    in_run = true;
    int status = tarvo_run(static_cast<int>(words.size()), argv.data(), &callbacks, &options);
    in_run = false;
    if (status != 0 && status != 1) fault("returned a status other than 0 and 1");
    check_programs_let_go();
    if (fuzz_run::scratch_entries() != entries) fault("made a file");
    return 0;
}
