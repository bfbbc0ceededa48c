// The watcher: one thread of the layer that sleeps on a pidfd per running
// program and on a wake-up descriptor. It reaps exactly the programs it was
// given (never "any child", which would steal the host's own), keeps their
// exit codes in the table and tells the notification callbacks.
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>
#include <vector>

#include "platform/notify_register.h"
#include "platform/program.h"
#include "platform/program_table.h"

namespace tarvo {

std::mutex programs_lock;

std::map<uint16_t, Program>& programs() {
    // Never destroyed: the watcher thread may still run while the process exits.
    static auto& all = *new std::map<uint16_t, Program>;
    return all;
}

void erase_program(std::map<uint16_t, Program>::iterator entry) {
    if (entry->second.output >= 0) ::close(entry->second.output);
    release_program_task(entry->second.task);
    programs().erase(entry);
}

namespace {

constexpr uint64_t WAKE_KEY = 0x10000;  // above every instance handle

int watcher_poll = -1;
int watcher_wake = -1;
struct EarlyEnd {
    uint16_t instance;
    int code;
};
// Guarded by programs_lock: ends the watcher is yet to tell. Never destroyed.
std::vector<EarlyEnd>& ended_early = *new std::vector<EarlyEnd>;

int code_of(const siginfo_t& info) {
    if (info.si_code == CLD_EXITED) return info.si_status;
    return 128 + info.si_status;
}

int code_of_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 0;
}

void program_ended(uint16_t instance, int code) {
    uint16_t task;
    {
        std::lock_guard<std::mutex> guard(programs_lock);
        auto found = programs().find(instance);
        if (found == programs().end()) return;
        if (!found->second.ended) found->second.code = code;
        found->second.ended = true;
        task = found->second.task.task;
    }
    notify_task_exit(task);
    std::lock_guard<std::mutex> guard(programs_lock);
    auto found = programs().find(instance);
    if (found == programs().end()) return;
    found->second.notified = true;
    if (found->second.abandoned) erase_program(found);
}

// Reaps the program if no other thread has; false when one has.
bool take_exit(uint16_t instance, int* code) {
    int pidfd;
    {
        std::lock_guard<std::mutex> guard(programs_lock);
        auto found = programs().find(instance);
        if (found == programs().end() || found->second.pidfd < 0) return false;
        pidfd = found->second.pidfd;
        found->second.pidfd = -1;
    }
    siginfo_t info{};
    *code = 0;
    // ECHILD: the host ignores SIGCHLD or reaped the program itself, so the
    // kernel kept no status; the program counts as succeeded.
    if (::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED) == 0) *code = code_of(info);
    ::epoll_ctl(watcher_poll, EPOLL_CTL_DEL, pidfd, nullptr);
    ::close(pidfd);
    return true;
}

void reap(uint16_t instance) {
    int code;
    if (take_exit(instance, &code)) program_ended(instance, code);
}

void hand_to_watcher(uint16_t instance, int code) {
    {
        std::lock_guard<std::mutex> guard(programs_lock);
        auto found = programs().find(instance);
        try {
            ended_early.push_back({instance, code});
        } catch (...) {
            // No memory to hand it over: it ends without notice, which its
            // waiter sees in the table.
            if (found != programs().end()) {
                found->second.ended = true;
                found->second.code = code;
                found->second.notified = true;
            }
            return;
        }
    }
    uint64_t one = 1;
    ssize_t ignored = ::write(watcher_wake, &one, sizeof one);
    (void)ignored;
}

void take_early_ends() {
    uint64_t count;
    ssize_t ignored = ::read(watcher_wake, &count, sizeof count);
    (void)ignored;
    std::vector<EarlyEnd> now;
    {
        std::lock_guard<std::mutex> guard(programs_lock);
        now.swap(ended_early);
    }
    for (const EarlyEnd& end : now) program_ended(end.instance, end.code);
}

[[noreturn]] void watch_loop() {
    epoll_event events[64];
    for (;;) {
        int n = ::epoll_wait(watcher_poll, events, 64, -1);
        for (int i = 0; i < n; ++i) {
            if (events[i].data.u64 == WAKE_KEY) take_early_ends();
            else reap(static_cast<uint16_t>(events[i].data.u64));
        }
    }
}

// A detached thread of the layer's own, with every signal blocked: the
// host's signal handlers never run on it. False when it cannot start.
template <class Body>
bool start_thread(Body body) {
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    bool started = true;
    try {
        std::thread(std::move(body)).detach();
    } catch (...) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return started;
}

bool launch_watcher() {
    watcher_poll = ::epoll_create1(EPOLL_CLOEXEC);
    watcher_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.u64 = WAKE_KEY;
    if (watcher_poll >= 0 && watcher_wake >= 0 &&
        ::epoll_ctl(watcher_poll, EPOLL_CTL_ADD, watcher_wake, &wake) == 0 && start_thread(watch_loop))
        return true;
    // The watcher is tried only once: a failed start keeps no descriptor.
    if (watcher_poll >= 0) ::close(watcher_poll);
    if (watcher_wake >= 0) ::close(watcher_wake);
    watcher_poll = watcher_wake = -1;
    return false;
}

// Where no pidfd can be had: a thread that waits for that one pid.
bool watch_with_thread(uint16_t instance, pid_t pid) {
    return start_thread([instance, pid] {
        int status = 0;
        pid_t r;
        do r = ::waitpid(pid, &status, 0);
        while (r < 0 && errno == EINTR);
        program_ended(instance, r == pid ? code_of_status(status) : 0);
    });
}

}  // namespace

bool start_watcher() {
    static std::once_flag once;
    static bool running = false;
    std::call_once(once, [] { running = launch_watcher(); });
    return running;
}

bool watch_program(uint16_t instance, pid_t pid) {
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0 && errno == ESRCH) {
        // Already reaped by the kernel: the host ignores SIGCHLD.
        report_ended_early(instance);
        return true;
    }
    if (pidfd < 0) return watch_with_thread(instance, pid);
    // pidfds are close-on-exec from the start.
    {
        std::lock_guard<std::mutex> guard(programs_lock);
        programs()[instance].pidfd = pidfd;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = instance;
    if (::epoll_ctl(watcher_poll, EPOLL_CTL_ADD, pidfd, &event) == 0) return true;
    {
        std::lock_guard<std::mutex> guard(programs_lock);
        programs()[instance].pidfd = -1;
    }
    ::close(pidfd);
    return watch_with_thread(instance, pid);
}

void report_ended_early(uint16_t instance) { hand_to_watcher(instance, 0); }

bool reap_for_waiter(uint16_t instance) {
    int code;
    if (!take_exit(instance, &code)) return false;
    {
        std::lock_guard<std::mutex> guard(programs_lock);
        auto found = programs().find(instance);
        if (found != programs().end()) {
            found->second.ended = true;
            found->second.code = code;
        }
    }
    hand_to_watcher(instance, code);
    return true;
}

}  // namespace tarvo
