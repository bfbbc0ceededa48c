// Noticing the end of started programs. A program's waiter sleeps on its
// pidfd and reaps it itself, on its own thread, so an ordinary program costs
// no other thread a wake-up. Only a program whose waiter let go before it
// ended goes to the watcher: one thread of the layer that sleeps on the
// pidfds of such programs and ends as soon as it has none left, so that
// between builds the library keeps no thread and no descriptor. Both reap
// exactly the programs they were given (never "any child", which would steal
// the host's own), keep their exit codes in the table and tell the
// notification callbacks.
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <thread>
#include <utility>

#include "platform/notify_register.h"
#include "platform/program.h"
#include "platform/program_table-posix.h"

namespace tarvo {

std::mutex programs_lock;

std::map<uint16_t, Program>& programs() {
    // Never destroyed: a thread of the layer may still run while the process
    // exits. Made in place, so that an unloaded library leaves no block
    // behind once its table is empty.
    alignas(std::map<uint16_t, Program>) static unsigned char storage[sizeof(std::map<uint16_t, Program>)];
    static auto& all = *new (storage) std::map<uint16_t, Program>;
    return all;
}

void close_writer(Program& p) {
    if (p.writer >= 0) ::close(p.writer);
    if (p.error_writer >= 0) ::close(p.error_writer);
    p.writer = p.error_writer = -1;
}

void erase_program(std::map<uint16_t, Program>::iterator entry) {
    if (entry->second.output >= 0) ::close(entry->second.output);
    if (entry->second.errors >= 0) ::close(entry->second.errors);
    close_writer(entry->second);
    if (entry->second.pidfd >= 0) ::close(entry->second.pidfd);
    release_program_task(entry->second.task);
    programs().erase(entry);
}

namespace {

constexpr uint64_t STOP_KEY = 0x10000;  // above every instance handle

// The watcher, guarded by programs_lock. It runs from the first program
// handed to it until it has none left; a thread that has finished is joined
// by whoever comes next (a new hand-over, the end of a build, the unloading
// of the library), so it never outlives the library's code.
struct Watcher {
    pthread_t thread{};
    bool joinable = false;  // started and not yet joined
    bool finished = false;  // its loop is over: join it before another starts
    int poll = -1;
    int stop = -1;
    std::size_t watched = 0;  // pidfds in poll
};
constinit Watcher watcher;  // nothing to run when the library loads

int code_of(const siginfo_t& info) {
    if (info.si_code == CLD_EXITED) return info.si_status;
    return 128 + info.si_status;
}

int code_of_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 0;
}

// Records the end and tells the notification callbacks, on the calling thread.
void program_ended(uint16_t instance, int code) {
    uint16_t task;
    {
        std::lock_guard<std::mutex> guard(programs_lock);
        auto found = programs().find(instance);
        if (found == programs().end()) return;
        if (!found->second.ended) found->second.code = code;
        found->second.ended = true;
        // What the program wrote is in the pipes by now; only what it left
        // running can still write, and a pipe ends when that is gone.
        close_writer(found->second);
        task = found->second.task.task;
    }
    notify_task_exit(task);
    std::lock_guard<std::mutex> guard(programs_lock);
    auto found = programs().find(instance);
    if (found == programs().end()) return;
    found->second.notified = true;
    if (found->second.abandoned) erase_program(found);
}

// Reaps the program if no other thread has; false when one has. Closing the
// pidfd also takes it out of the watcher's poll set.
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
    ::close(pidfd);
    return true;
}

void close_watcher_descriptors() {
    if (watcher.poll >= 0) ::close(watcher.poll);
    if (watcher.stop >= 0) ::close(watcher.stop);
    watcher.poll = watcher.stop = -1;
}

// Lock held. Waits for a watcher whose loop is over; it takes no lock on its
// way out, so this cannot wait for the caller.
void join_finished_watcher() {
    if (!watcher.joinable || !watcher.finished) return;
    pthread_join(watcher.thread, nullptr);
    watcher.joinable = false;
    watcher.finished = false;
}

// Lock held. The watcher's last step: its descriptors close at once, and
// only the joining of the thread is left to the next comer.
void* finish_watch() {
    watcher.finished = true;
    close_watcher_descriptors();
    return nullptr;
}

void* watch_loop(void*) {
    epoll_event events[64];
    for (;;) {
        int n = ::epoll_wait(watcher.poll, events, 64, -1);
        for (int i = 0; i < n; ++i) {
            if (events[i].data.u64 == STOP_KEY) {
                std::lock_guard<std::mutex> guard(programs_lock);
                return finish_watch();
            }
            auto instance = static_cast<uint16_t>(events[i].data.u64);
            int code;
            if (!take_exit(instance, &code)) continue;
            {
                std::lock_guard<std::mutex> guard(programs_lock);
                --watcher.watched;
            }
            program_ended(instance, code);
        }
        std::lock_guard<std::mutex> guard(programs_lock);
        if (watcher.watched == 0) return finish_watch();
    }
}

// A thread of the layer's own, with every signal blocked: the host's signal
// handlers never run on it. False when it cannot start.
bool start_thread(pthread_t* thread, void* (*body)(void*), void* context) {
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    bool started = pthread_create(thread, nullptr, body, context) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return started;
}

// Lock held. False when the watcher cannot run; it then keeps no descriptor.
bool ensure_watcher() {
    join_finished_watcher();
    if (watcher.joinable) return true;
    watcher.poll = ::epoll_create1(EPOLL_CLOEXEC);
    watcher.stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event stop{};
    stop.events = EPOLLIN;
    stop.data.u64 = STOP_KEY;
    if (watcher.poll >= 0 && watcher.stop >= 0 &&
        ::epoll_ctl(watcher.poll, EPOLL_CTL_ADD, watcher.stop, &stop) == 0 &&
        start_thread(&watcher.thread, watch_loop, nullptr)) {
        watcher.joinable = true;
        watcher.watched = 0;
        return true;
    }
    close_watcher_descriptors();
    return false;
}

struct WaitForOne {
    uint16_t instance;
    pid_t pid;
    int pidfd;
};

// Where the watcher cannot take a program: a detached thread that waits for
// that one program and ends with it.
void* wait_for_one(void* context) {
    WaitForOne one = *static_cast<WaitForOne*>(context);
    delete static_cast<WaitForOne*>(context);
    int code = 0;
    if (one.pidfd >= 0) {
        siginfo_t info{};
        if (::waitid(P_PIDFD, static_cast<id_t>(one.pidfd), &info, WEXITED) == 0) code = code_of(info);
        ::close(one.pidfd);
    } else {
        int status = 0;
        pid_t r;
        do r = ::waitpid(one.pid, &status, 0);
        while (r < 0 && errno == EINTR);
        if (r == one.pid) code = code_of_status(status);
    }
    program_ended(one.instance, code);
    return nullptr;
}

bool start_thread_for(uint16_t instance, pid_t pid, int pidfd) {
    WaitForOne* one = new (std::nothrow) WaitForOne{instance, pid, pidfd};
    if (!one) return false;
    pthread_t thread;
    if (!start_thread(&thread, wait_for_one, one)) {
        delete one;
        return false;
    }
    pthread_detach(thread);
    return true;
}

// When the library is unloaded (or the process exits) with programs still
// handed over, the watcher stops without them: its code is about to go.
__attribute__((destructor)) void stop_watcher_at_unload() {
    std::unique_lock<std::mutex> guard(programs_lock);
    if (!watcher.joinable) return;
    if (!watcher.finished) {
        uint64_t one = 1;
        ssize_t ignored = ::write(watcher.stop, &one, sizeof one);
        (void)ignored;
        guard.unlock();
        pthread_join(watcher.thread, nullptr);
        guard.lock();
        watcher.joinable = false;
        watcher.finished = false;
        return;
    }
    join_finished_watcher();
}

}  // namespace

bool watch_program(uint16_t instance, pid_t pid, int pidfd) {
    if (pidfd < 0) pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0 && errno == ESRCH) {
        // Already reaped by the kernel: the host ignores SIGCHLD.
        report_ended_early(instance);
        return true;
    }
    if (pidfd < 0) return start_thread_for(instance, pid, -1);
    // pidfds are close-on-exec from the start.
    std::lock_guard<std::mutex> guard(programs_lock);
    programs()[instance].pidfd = pidfd;
    return true;
}

void report_ended_early(uint16_t instance) { program_ended(instance, 0); }

bool reap_for_waiter(uint16_t instance) {
    int code;
    if (!take_exit(instance, &code)) return false;
    program_ended(instance, code);
    return true;
}

void hand_to_watcher(std::map<uint16_t, Program>::iterator entry) {
    Program& p = entry->second;
    int pidfd = p.pidfd;
    if (pidfd < 0) return;  // a thread of its own waits for it already
    if (ensure_watcher()) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = entry->first;
        if (::epoll_ctl(watcher.poll, EPOLL_CTL_ADD, pidfd, &event) == 0) {
            ++watcher.watched;
            return;
        }
        if (watcher.watched == 0) {
            // Nothing would ever wake a watcher started for this program alone.
            uint64_t one = 1;
            ssize_t ignored = ::write(watcher.stop, &one, sizeof one);
            (void)ignored;
        }
    }
    // The pidfd goes with the thread, which alone reaps the program now.
    if (start_thread_for(entry->first, p.pid, pidfd)) p.pidfd = -1;
}

void collect_finished_watcher() {
    std::lock_guard<std::mutex> guard(programs_lock);
    join_finished_watcher();
}

bool testing_watcher_running() {
    std::lock_guard<std::mutex> guard(programs_lock);
    return watcher.joinable && !watcher.finished;
}

}  // namespace tarvo
