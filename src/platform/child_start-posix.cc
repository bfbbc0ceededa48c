// The child runs on a stack of its own in the caller's memory, with the
// caller's thread stopped (CLONE_VFORK) until the program runs or the child
// ends; so it makes only plain system calls, changes nothing the caller
// uses, and leaves the reason of a failure where the caller reads it.
#include "platform/child_start-posix.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace tarvo {

namespace {

// The child's frames are small; the room is for the C library's calls.
constexpr std::size_t STACK_SIZE = 64 * 1024;
constexpr int START_FAILED = 127;
// The C library's own signals (thread cancellation, set*id): ignored in the
// child, as posix_spawn leaves them, so that none of the caller's handlers
// for them can run on its memory.
constexpr int LIBRARY_SIGNALS[] = {32, 33};

// The kernel's form of a signal action and of a signal set.
struct KernelAction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};
constexpr unsigned long NO_SIGNALS = 0;
constexpr unsigned long ALL_SIGNALS = ~0UL;

// The child's code: sanitizer bookkeeping would run on the borrowed stack,
// in memory the stopped caller's thread owns.
#define CHILD_CODE __attribute__((no_sanitize("address", "undefined", "thread")))

#if defined(__GLIBC__)
// The C library's clone under its other exported name: ThreadSanitizer
// takes calls of clone for a fork and would run its own fork bookkeeping
// in the child, in the memory it shares with the caller.
extern "C" int __clone(int (*function)(void*), void* stack, int flags, void* argument, ...);
int (*const start_clone)(int (*)(void*), void*, int, void*, ...) = __clone;
#else
int (*const start_clone)(int (*)(void*), void*, int, void*, ...) = ::clone;
#endif

struct Shared {
    const ChildSetup* setup;
    int error;  // set by the child when the program did not start
};

CHILD_CODE bool is_library_signal(int signal) {
    for (int s : LIBRARY_SIGNALS)
        if (s == signal) return true;
    return false;
}

CHILD_CODE void default_signals() {
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal == SIGKILL || signal == SIGSTOP) continue;
        KernelAction action{is_library_signal(signal) ? SIG_IGN : SIG_DFL, 0, nullptr, 0};
        ::syscall(SYS_rt_sigaction, signal, &action, nullptr, sizeof(unsigned long));
    }
}

CHILD_CODE bool is_kept(const ChildSetup& setup, int fd) { return fd == setup.kept[0] || fd == setup.kept[1]; }

// The kept descriptors lose close-on-exec in the child's own table (it has
// one of its own: no CLONE_FILES), never in the caller's.
CHILD_CODE bool keep_descriptors(const ChildSetup& setup) {
    for (int fd : setup.kept)
        if (fd >= 0 && ::syscall(SYS_fcntl, fd, F_SETFD, 0) != 0) return false;
    return true;
}

// close_range over the gaps between the kept descriptors, in order.
CHILD_CODE bool close_ranges_around_kept(const ChildSetup& setup) {
    int low = setup.kept[0] <= setup.kept[1] ? setup.kept[0] : setup.kept[1];
    int high = setup.kept[0] <= setup.kept[1] ? setup.kept[1] : setup.kept[0];
    unsigned from = 3;
    const int in_order[] = {low, high};
    for (int fd : in_order) {
        if (fd < 3 || static_cast<unsigned>(fd) < from) continue;
        if (static_cast<unsigned>(fd) > from &&
            ::syscall(SYS_close_range, from, static_cast<unsigned>(fd) - 1, 0U) != 0)
            return false;
        from = static_cast<unsigned>(fd) + 1;
    }
    return ::syscall(SYS_close_range, from, ~0U, 0U) == 0;
}

CHILD_CODE bool close_from_3(const ChildSetup& setup) {
    if (!keep_descriptors(setup)) return false;
    if (close_ranges_around_kept(setup)) return true;
    // A kernel without close_range: every descriptor up to the limit.
    rlimit limit{};
    if (::syscall(SYS_prlimit64, 0, RLIMIT_NOFILE, nullptr, &limit) != 0) return false;
    for (rlim_t fd = 3; fd < limit.rlim_cur; ++fd)
        if (!is_kept(setup, static_cast<int>(fd))) ::syscall(SYS_close, static_cast<int>(fd));
    return true;
}

CHILD_CODE int child_main(void* context) {
    auto* shared = static_cast<Shared*>(context);
    const ChildSetup& setup = *shared->setup;
    default_signals();
    // Without CLONE_FS the change is the child's alone: the caller's
    // directory, which the runs on its other threads share, stays.
    bool ok = setup.directory == AT_FDCWD || ::syscall(SYS_fchdir, setup.directory) == 0;
    ok = ok && (!setup.own_group || ::syscall(SYS_setpgid, 0, 0) == 0);
    int errors = setup.errors >= 0 ? setup.errors : setup.output;
    ok = ok && ::syscall(SYS_dup3, setup.output, 1, 0) == 1 && ::syscall(SYS_dup3, errors, 2, 0) == 2;
    if (ok && setup.null_input) {
        long input = ::syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY);
        ok = input >= 0 && (input == 0 || ::syscall(SYS_dup3, input, 0, 0) == 0);
    }
    ok = ok && close_from_3(setup);
    if (ok) {
        ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &NO_SIGNALS, nullptr, sizeof NO_SIGNALS);
        ::syscall(SYS_execve, setup.path, setup.argv, setup.env);
    }
    shared->error = errno != 0 ? errno : ENOEXEC;
    ::syscall(SYS_exit, START_FAILED);
    return START_FAILED;
}

void reap(pid_t child) {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

ChildStack::~ChildStack() {
    if (base_) ::munmap(base_, STACK_SIZE);
}

void* ChildStack::top() {
    if (!base_) {
        void* base = ::mmap(nullptr, STACK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (base == MAP_FAILED) return nullptr;
        base_ = base;
    }
    return static_cast<char*>(base_) + STACK_SIZE;
}

int start_child(const ChildSetup& setup, ChildStack& stack, pid_t* pid, int* pidfd) {
    void* top = stack.top();
    if (!top) return ENOMEM;
    Shared shared{&setup, 0};
    int saved_errno = errno;
    // Every signal blocked, the C library's own too, while the child shares
    // the caller's memory: it unblocks them only after its handlers are
    // back to the defaults.
    unsigned long previous = 0;
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &ALL_SIGNALS, &previous, sizeof previous);
    int fd = -1;
    pid_t child = start_clone(child_main, top, CLONE_VM | CLONE_VFORK | CLONE_PIDFD | SIGCHLD, &shared, &fd);
    int error = child < 0 ? errno : 0;
    if (child < 0 && error == EINVAL) {
        // A kernel that gives no pidfd with the process.
        fd = -1;
        child = start_clone(child_main, top, CLONE_VM | CLONE_VFORK | SIGCHLD, &shared);
        error = child < 0 ? errno : 0;
    }
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &previous, nullptr, sizeof previous);
    errno = saved_errno;
    if (child < 0) return error;
    if (shared.error != 0) {
        reap(child);
        if (fd >= 0) ::close(fd);
        return shared.error;
    }
    *pid = child;
    *pidfd = fd;
    return 0;
}

}  // namespace tarvo
