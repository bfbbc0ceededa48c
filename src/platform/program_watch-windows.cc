// Noticing the end of started programs on Windows. A program's end reaches
// its waiter as a packet on its group's completion port, posted by a wait
// the system's thread pool keeps for the process; the waiter takes the end
// itself, on its own thread. Only a program whose waiter let go before it
// ended has its end taken and told on the pool's thread. The packets only
// end sleeps: what has happened is read from the process and the pipes.
#include <new>

#include "platform/notify_register.h"
#include "platform/program_table-windows.h"

namespace tarvo {

std::mutex programs_lock;

std::map<uint16_t, Program>& programs() {
    // Never destroyed: a wait of the system's pool may still run while the
    // process exits.
    alignas(std::map<uint16_t, Program>) static unsigned char storage[sizeof(std::map<uint16_t, Program>)];
    static auto& all = *new (storage) std::map<uint16_t, Program>;
    return all;
}

ProgramGroup::ProgramGroup() {
    job = ::CreateJobObjectW(nullptr, nullptr);
    port = ::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    if (!job) return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
}

ProgramGroup::~ProgramGroup() {
    if (job) ::CloseHandle(job);
    if (port) ::CloseHandle(port);
}

namespace {

void start_read(PipeReader& reader) {
    reader.overlapped = OVERLAPPED{};
    reader.offset = 0;
    DWORD count = 0;
    if (::ReadFile(reader.pipe, reader.buffer, sizeof reader.buffer, &count, &reader.overlapped)) {
        reader.have = count;
        return;
    }
    DWORD error = ::GetLastError();
    if (error == ERROR_IO_PENDING) reader.pending = true;
    else reader.at_end = true;  // ERROR_BROKEN_PIPE: every writer has gone
}

// Takes the end and records it; the caller tells it. False when the process
// runs on or another thread took the end first.
bool take_end(uint16_t instance, uint16_t* task) {
    std::lock_guard<std::mutex> guard(programs_lock);
    auto found = programs().find(instance);
    if (found == programs().end() || found->second.ended) return false;
    Program& p = found->second;
    if (p.process && ::WaitForSingleObject(p.process, 0) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    if (p.process) ::GetExitCodeProcess(p.process, &code);
    p.code = static_cast<int>(code);
    p.ended = true;
    *task = p.task.task;
    return true;
}

void tell_end(uint16_t instance, uint16_t task) {
    notify_task_exit(task);
    std::lock_guard<std::mutex> guard(programs_lock);
    auto found = programs().find(instance);
    if (found == programs().end()) return;
    found->second.notified = true;
    if (found->second.abandoned) erase_program(found);
}

// On a thread of the system's pool, once the process has ended.
void CALLBACK process_ended(void* context, BOOLEAN) {
    auto instance = static_cast<uint16_t>(reinterpret_cast<std::uintptr_t>(context));
    std::shared_ptr<ProgramGroup> group;
    {
        std::lock_guard<std::mutex> guard(programs_lock);
        auto found = programs().find(instance);
        if (found == programs().end() || found->second.ended) return;
        if (!found->second.abandoned) group = found->second.group;
    }
    if (group) {
        ::PostQueuedCompletionStatus(group->port, 0, end_key(instance), nullptr);
        return;
    }
    uint16_t task;
    if (take_end(instance, &task)) tell_end(instance, task);
}

// When the library is unloaded (or the process exits) with programs still
// watched for a waiter that let go, their waits go without them: the code
// they would call is about to go. Nothing is waited for here.
__attribute__((destructor)) void stop_watching_at_unload() {
    std::lock_guard<std::mutex> guard(programs_lock);
    for (auto& [instance, program] : programs()) {
        if (program.exit_wait) ::UnregisterWait(program.exit_wait);
        program.exit_wait = nullptr;
    }
}

}  // namespace

bool refresh_reader(PipeReader& reader) {
    if (reader.pending) {
        DWORD count = 0;
        if (::GetOverlappedResult(reader.pipe, &reader.overlapped, &count, FALSE)) {
            reader.pending = false;
            reader.have = count;
            reader.offset = 0;
        } else if (::GetLastError() != ERROR_IO_INCOMPLETE) {
            reader.pending = false;
            reader.at_end = true;
        }
    }
    if (!reader.pending && !reader.at_end && reader.have == 0) start_read(reader);
    return reader.have > 0 || !reader.at_end;
}

void close_reader(std::unique_ptr<PipeReader>& reader) {
    if (!reader) return;
    if (reader->pending) {
        DWORD count;
        ::CancelIoEx(reader->pipe, &reader->overlapped);
        ::GetOverlappedResult(reader->pipe, &reader->overlapped, &count, TRUE);
    }
    ::CloseHandle(reader->pipe);
    reader.reset();
}

void erase_program(std::map<uint16_t, Program>::iterator entry) {
    Program& p = entry->second;
    close_reader(p.output);
    close_reader(p.errors);
    // Not the waiting form: the end's callback may be waiting for this lock.
    if (p.exit_wait) ::UnregisterWait(p.exit_wait);
    if (p.process) ::CloseHandle(p.process);
    release_program_task(p.task);
    programs().erase(entry);
}

bool watch_program(uint16_t instance) {
    std::lock_guard<std::mutex> guard(programs_lock);
    Program& p = programs()[instance];
    void* context = reinterpret_cast<void*>(static_cast<std::uintptr_t>(instance));
    return ::RegisterWaitForSingleObject(&p.exit_wait, p.process, process_ended, context, INFINITE,
                                         WT_EXECUTEONLYONCE) != 0;
}

bool reap_for_waiter(uint16_t instance) {
    uint16_t task;
    if (!take_end(instance, &task)) return false;
    tell_end(instance, task);
    return true;
}

void report_ended_early(uint16_t instance) { reap_for_waiter(instance); }

bool testing_watcher_running() { return false; }

}  // namespace tarvo
