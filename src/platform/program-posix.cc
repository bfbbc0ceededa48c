// Starting a separate program: a child sharing the host's memory until it
// runs the program, as posix_spawn starts one (a threaded host must not
// fork); its standard output and standard error on one pipe, or on two
// when its start asks for that, every other descriptor closed in the child.
#include "platform/program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/child_start-posix.h"
#include "platform/command_line.h"
#include "platform/job_pool_access.h"
#include "platform/message_queue.h"
#include "platform/program_path.h"
#include "platform/program_table-posix.h"

extern char** environ;

namespace tarvo {

namespace {

constexpr uint16_t START_NO_MEMORY = 0;
constexpr uint16_t START_NOT_FOUND = 2;
constexpr uint16_t START_REFUSED = 11;

std::atomic<uint16_t> last_show{0};
thread_local int start_error = 0;

const char* path_of(char* const* env) {
    for (char* const* e = env; *e; ++e)
        if (std::strncmp(*e, "PATH=", 5) == 0) return *e + 5;
    return nullptr;
}

void close_ends(int ends[2]) {
    for (int i = 0; i < 2; ++i)
        if (ends[i] >= 0) ::close(ends[i]);
}

// Keeps the pipe's ends off descriptors 0 to 2, where the dup2 into the
// child's standard output would not clear close-on-exec.
bool make_pipe(int ends[2]) {
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    for (int i = 0; i < 2; ++i) {
        if (ends[i] > 2) continue;
        int moved = ::fcntl(ends[i], F_DUPFD_CLOEXEC, 3);
        ::close(ends[i]);
        ends[i] = moved;
    }
    if (ends[0] >= 0 && ends[1] >= 0 && ::fcntl(ends[0], F_SETFL, O_NONBLOCK) == 0) return true;
    close_ends(ends);
    return false;
}

// The argument vector for posix_spawn, pointing into words.
std::vector<char*> argument_vector(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// How a program starts: alone (the host's process group and standard input)
// or as one job among several.
enum class StartKind { alone, job };

// The write ends the child gets: its standard output, and its standard
// error's own (-1: none, standard error goes into output too).
struct ChildEnds {
    int output;
    int errors;
};

int spawn(const std::string& path, std::vector<char*>& argv, char* const* env, ChildEnds ends, StartKind kind,
          const ProgramSetting* setting, int directory, ChildStack& stack, pid_t* pid, int* pidfd) {
    bool job = kind == StartKind::job;
    ChildSetup setup{path.c_str(), argv.data(), env, ends.output, ends.errors, job, job, directory, {-1, -1}};
    if (setting && setting->pool)
        for (int i = 0; i < 2; ++i) setup.kept[i] = JobPoolAccess::kept_descriptor(*setting->pool, i);
    return start_child(setup, stack, pid, pidfd);
}

// A new table entry with its task; 0 when there is no handle or memory.
uint16_t new_entry(uint16_t show) {
    TaskEntry task;
    if (!new_program_task(GetCurrentTask(), &task)) return 0;
    try {
        std::lock_guard<std::mutex> guard(programs_lock);
        Program& p = programs()[task.instance];
        p.task = task;
        p.show = show;
    } catch (...) {
        release_program_task(task);
        return 0;
    }
    last_show = show;
    return task.instance;
}

void drop_entry(uint16_t instance) {
    std::lock_guard<std::mutex> guard(programs_lock);
    auto found = programs().find(instance);
    if (found != programs().end()) erase_program(found);
}

uint16_t start_code(int error) {
    return error == ENOENT ? START_NOT_FOUND : error == ENOMEM ? START_NO_MEMORY : START_REFUSED;
}

// Starts the program from the file its name means. A file a run kept for the
// name that no longer starts is looked up afresh, once.
int spawn_named(const std::string& name, std::vector<char*>& argv, char* const* env, ChildEnds ends, StartKind kind,
                const ProgramSetting* setting, pid_t* pid, int* pidfd) {
    const char* path_value = path_of(env);
    std::string path;
    if (!setting) {
        ChildStack stack;
        if (!search_program(name, path_value, AT_FDCWD, &path)) return ENOENT;
        return spawn(path, argv, env, ends, kind, setting, AT_FDCWD, stack, pid, pidfd);
    }
    ProgramPaths& kept = *setting->paths;
    int directory = setting->directory;
    if (!kept.find(name, path_value, directory, &path)) return ENOENT;
    int error = spawn(path, argv, env, ends, kind, setting, directory, *setting->stack, pid, pidfd);
    if (error == 0 || !kept.forget(name)) return error;
    if (!kept.find(name, path_value, directory, &path)) return ENOENT;
    return spawn(path, argv, env, ends, kind, setting, directory, *setting->stack, pid, pidfd);
}

uint16_t start_words(const std::vector<std::string>& words, char* const* env, uint16_t show, StartKind kind,
                     ErrorPipe errors, const ProgramSetting* setting) {
    if (words.empty()) {
        start_error = ENOENT;
        return START_NOT_FOUND;
    }
    // Made before the pipes, so that running out of memory leaves no
    // descriptor or table entry behind.
    std::vector<char*> argv = argument_vector(words);
    int ends[2];
    int error_ends[2] = {-1, -1};
    if (!make_pipe(ends)) return START_NO_MEMORY;
    if (errors == ErrorPipe::own && !make_pipe(error_ends)) {
        close_ends(ends);
        return START_NO_MEMORY;
    }
    uint16_t instance = new_entry(show);
    if (instance == 0) {
        close_ends(ends);
        close_ends(error_ends);
        return START_NO_MEMORY;
    }
    {
        std::lock_guard<std::mutex> guard(programs_lock);
        programs()[instance].output = ends[0];
        programs()[instance].errors = error_ends[0];
    }
    pid_t pid = 0;
    int pidfd = -1;
    int error = spawn_named(words[0], argv, env, ChildEnds{ends[1], error_ends[1]}, kind, setting, &pid, &pidfd);
    if (error != 0) {
        ::close(ends[1]);
        if (error_ends[1] >= 0) ::close(error_ends[1]);
        drop_entry(instance);
        if (error != ENOMEM) start_error = error;
        return start_code(error);
    }
    {
        std::lock_guard<std::mutex> guard(programs_lock);
        programs()[instance].pid = pid;
        programs()[instance].writer = ends[1];
        programs()[instance].error_writer = error_ends[1];
    }
    if (!watch_program(instance, pid, pidfd)) {
        // Its end could never be learnt: better no program than a lost one.
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        drop_entry(instance);
        return START_NO_MEMORY;
    }
    return instance;
}

uint16_t start(const char* command_line, uint16_t show, StartKind kind, ErrorPipe errors,
               const ProgramSetting* setting) {
    char* const* env = setting ? setting->environment : environ;
    InterpreterLine shell = interpret_command_com(command_line);
    if (!shell.is_interpreter)
        return start_words(split_command_line(command_line), env, show, kind, errors, setting);
    if (shell.run) return start_words({"/bin/sh", "-c", shell.shell_text}, env, show, kind, errors, setting);
    // A drive change or a comment: done before it starts.
    uint16_t instance = new_entry(show);
    if (instance != 0) report_ended_early(instance);
    return instance;
}

uint16_t start_program(const char* command_line, uint16_t show, StartKind kind, ErrorPipe errors,
                       const ProgramSetting* setting) {
    start_error = 0;
    if (!command_line) return START_NOT_FOUND;
    try {
        return start(command_line, show, kind, errors, setting);
    } catch (const std::bad_alloc&) {
        return START_NO_MEMORY;
    }
}

}  // namespace

uint16_t WinExec(const char* command_line, uint16_t show, ErrorPipe errors, const ProgramSetting* setting) {
    return start_program(command_line, show, StartKind::alone, errors, setting);
}

uint16_t WinExecJob(const char* command_line, uint16_t show, ErrorPipe errors, const ProgramSetting* setting) {
    return start_program(command_line, show, StartKind::job, errors, setting);
}

int MsgWaitForPrograms(const uint16_t* instances, std::size_t count, const ProgramWaitLimits& limits) {
    int timeout_ms = limits.timeout_ms;
    QueueWaker waker(limits.keep_waker);
    std::vector<pollfd> fds;
    std::vector<uint16_t> ends;  // the program of each pidfd in fds, after the outputs
    {
        std::lock_guard<std::mutex> guard(programs_lock);
        for (std::size_t i = 0; i < count; ++i) {
            auto found = programs().find(instances[i]);
            if (found == programs().end()) continue;
            // A drive change or a "rem" line has ended before its start
            // returned: it has no pidfd or pipe that could wake the sleep.
            if (found->second.ended) return PROGRAM_WAIT_ENDED;
            if (found->second.output >= 0) fds.push_back({found->second.output, POLLIN, 0});
            if (found->second.errors >= 0) fds.push_back({found->second.errors, POLLIN, 0});
        }
        for (std::size_t i = 0; i < count; ++i) {
            auto found = programs().find(instances[i]);
            if (found == programs().end() || found->second.pidfd < 0) continue;
            fds.push_back({found->second.pidfd, POLLIN, 0});
            ends.push_back(instances[i]);
        }
    }
    if (waker.queue_has_message()) return PROGRAM_WAIT_MESSAGE;
    std::size_t outputs = fds.size() - ends.size();
    std::size_t cancel_at = fds.size();
    if (limits.cancel_descriptor >= 0) fds.push_back({limits.cancel_descriptor, POLLIN, 0});
    std::size_t slots_at = fds.size();
    if (limits.slot_pool) {
        fds.push_back({JobPoolAccess::token_descriptor(*limits.slot_pool), POLLIN, 0});
        fds.push_back({JobPoolAccess::implicit_descriptor(*limits.slot_pool), POLLIN, 0});
    }
    if (waker.handle() >= 0) fds.push_back({waker.handle(), POLLIN, 0});
    // Without a descriptor for the queue, the queue is looked at every 10 ms.
    int slice = waker.handle() < 0 && (timeout_ms < 0 || timeout_ms > 10) ? 10 : timeout_ms;
    int ready;
    while ((ready = ::poll(fds.data(), fds.size(), slice)) < 0 && errno == EINTR) {
    }
    int result = 0;
    for (std::size_t i = 0; i < outputs; ++i)
        if (fds[i].revents != 0) result |= PROGRAM_WAIT_OUTPUT;
    for (std::size_t i = 0; i < ends.size(); ++i)
        if (fds[outputs + i].revents != 0 && reap_for_waiter(ends[i])) result |= PROGRAM_WAIT_ENDED;
    if (limits.cancel_descriptor >= 0 && fds[cancel_at].revents != 0) result |= PROGRAM_WAIT_CANCEL;
    if (limits.slot_pool && (fds[slots_at].revents != 0 || fds[slots_at + 1].revents != 0))
        result |= PROGRAM_WAIT_SLOT;
    if (waker.handle() >= 0 && fds.back().revents != 0 && waker.take_wake()) result |= PROGRAM_WAIT_MESSAGE;
    if (waker.handle() < 0 && waker.queue_has_message()) result |= PROGRAM_WAIT_MESSAGE;
    return result;
}

namespace {

// A reaper takes the pidfd under programs_lock before it reaps, so while the
// pidfd is in the entry the number is still this program's (at worst a
// zombie). Where no pidfd could be had the program is not signalled.
void signal_while_unreaped(uint16_t instance, int signal, bool group) {
    std::lock_guard<std::mutex> guard(programs_lock);
    auto found = programs().find(instance);
    if (found == programs().end() || found->second.pidfd < 0 || found->second.pid <= 0) return;
    ::kill(group ? -found->second.pid : found->second.pid, signal);
}

int signal_of(StopRequest request) { return request == StopRequest::kill ? SIGKILL : SIGTERM; }

}  // namespace

void SignalProgram(uint16_t instance, StopRequest request) {
    signal_while_unreaped(instance, signal_of(request), false);
}

void SignalProgramGroup(uint16_t instance, StopRequest request) {
    signal_while_unreaped(instance, signal_of(request), true);
}

int MsgWaitForProgram(uint16_t instance, const ProgramWaitLimits& limits) {
    QueueWaker waker(limits.keep_waker);
    int output = -1;
    int errors = -1;
    int pidfd = -1;
    {
        std::lock_guard<std::mutex> guard(programs_lock);
        auto found = programs().find(instance);
        if (found != programs().end()) {
            output = found->second.output;
            errors = found->second.errors;
            pidfd = found->second.pidfd;
        }
    }
    if (waker.queue_has_message()) return PROGRAM_WAIT_MESSAGE;
    // The waiter sleeps on its program's end itself, so the end wakes it
    // without a detour through the watcher's thread. With no descriptor for
    // the queue, the queue is looked at again every 10 ms. The end is looked
    // at before the pipes: an end seen together with empty pipes means that
    // everything the program wrote has been read. A pipe that is not there
    // (-1) is passed over by poll.
    pollfd fds[5] = {{pidfd, POLLIN, 0}, {output, POLLIN, 0}, {errors, POLLIN, 0},
                     {limits.cancel_descriptor, POLLIN, 0}, {waker.handle(), POLLIN, 0}};
    nfds_t count = waker.handle() < 0 ? 4 : 5;
    int timeout_ms = limits.timeout_ms;
    if (waker.handle() < 0 && (timeout_ms < 0 || timeout_ms > 10)) timeout_ms = 10;
    while (::poll(fds, count, timeout_ms) < 0 && errno == EINTR) {
    }
    int result = 0;
    if (fds[1].revents != 0 || fds[2].revents != 0) result |= PROGRAM_WAIT_OUTPUT;
    if (fds[0].revents != 0 && reap_for_waiter(instance)) result |= PROGRAM_WAIT_ENDED;
    if (fds[3].revents != 0) result |= PROGRAM_WAIT_CANCEL;
    if (count == 5 && fds[4].revents != 0 && waker.take_wake()) result |= PROGRAM_WAIT_MESSAGE;
    if (waker.handle() < 0 && waker.queue_has_message()) result |= PROGRAM_WAIT_MESSAGE;
    return result;
}

namespace {

// Reads the pipe the entry's field pipe holds, closing it at its end.
long read_pipe(uint16_t instance, int Program::*pipe, char* buffer, std::size_t size) {
    int fd;
    {
        std::lock_guard<std::mutex> guard(programs_lock);
        auto found = programs().find(instance);
        if (found == programs().end() || found->second.*pipe < 0) return -1;
        fd = found->second.*pipe;
    }
    for (;;) {
        ssize_t n = ::read(fd, buffer, size);
        if (n > 0) return static_cast<long>(n);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        break;
    }
    std::lock_guard<std::mutex> guard(programs_lock);
    auto found = programs().find(instance);
    if (found != programs().end() && found->second.*pipe >= 0) {
        ::close(found->second.*pipe);
        found->second.*pipe = -1;
    }
    return -1;
}

}  // namespace

long ReadProgramOutput(uint16_t instance, char* buffer, std::size_t size) {
    return read_pipe(instance, &Program::output, buffer, size);
}

long ReadProgramErrors(uint16_t instance, char* buffer, std::size_t size) {
    return read_pipe(instance, &Program::errors, buffer, size);
}

bool GetProgramExitCode(uint16_t instance, int* code) {
    std::lock_guard<std::mutex> guard(programs_lock);
    auto found = programs().find(instance);
    if (found == programs().end() || !found->second.ended) return false;
    *code = found->second.code;
    return true;
}

void ForgetProgram(uint16_t instance) {
    std::lock_guard<std::mutex> guard(programs_lock);
    auto found = programs().find(instance);
    if (found == programs().end()) return;
    Program& p = found->second;
    if (p.notified) {
        erase_program(found);
        return;
    }
    if (p.output >= 0) ::close(p.output);
    if (p.errors >= 0) ::close(p.errors);
    p.output = p.errors = -1;
    close_writer(p);
    p.abandoned = true;
    // Ended but not yet told: the thread telling it erases the entry.
    if (!p.ended) hand_to_watcher(found);
}

void end_program_waits() {
    release_kept_waker();
    collect_finished_watcher();
}

void end_programs_left(ChildStack&) {}

int last_start_error() { return start_error; }

uint16_t testing_last_show_mode() { return last_show; }

std::size_t testing_programs_kept() {
    std::lock_guard<std::mutex> guard(programs_lock);
    return programs().size();
}

}  // namespace tarvo
