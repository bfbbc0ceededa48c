// The waits for programs on Windows. A wait sleeps on one completion port,
// its programs' group's, which their pipes' reads and their ends post to,
// and which the cancel request and the thread's queue reach through waits
// the system's pool keeps for their events; so a wait has no limit on how
// many programs it watches. A packet only ends the sleep: what is ready is
// read from the processes, the pipes and the events themselves.
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/child_stack.h"
#include "platform/message_queue.h"
#include "platform/program.h"
#include "platform/program_table-windows.h"
#include "platform/system_text-windows.h"

namespace tarvo {

namespace {

constexpr DWORD STOPPED_BY_CANCEL = 0xC000013A;  // as programs stopped by Ctrl-C end

// A port for the waits of a thread that has no program to wait for.
thread_local std::shared_ptr<ProgramGroup> spare_port;

void CALLBACK post_wake(void* port, BOOLEAN) {
    ::PostQueuedCompletionStatus(static_cast<HANDLE>(port), 0, KEY_WAKE, nullptr);
}

// While it lives, the event's becoming set posts a wake to the port (once).
class EventWake {
public:
    EventWake(SystemHandle event, HANDLE port) : event_(event), port_(port) { arm(); }
    ~EventWake() { disarm(); }
    EventWake(const EventWake&) = delete;
    EventWake& operator=(const EventWake&) = delete;

    void arm() {
        if (event_ == NO_HANDLE || wait_) return;
        if (!::RegisterWaitForSingleObject(&wait_, as_handle(event_), post_wake, port_, INFINITE,
                                           WT_EXECUTEONLYONCE | WT_EXECUTEINWAITTHREAD))
            wait_ = nullptr;
    }
    // Waits until the pool has let go of the callback.
    void disarm() {
        if (wait_) ::UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);
        wait_ = nullptr;
    }
    bool armed() const { return wait_ != nullptr; }

private:
    SystemHandle event_;
    HANDLE port_;
    HANDLE wait_ = nullptr;
};

bool is_set(SystemHandle event) {
    return event != NO_HANDLE && ::WaitForSingleObject(as_handle(event), 0) == WAIT_OBJECT_0;
}

bool reader_ready(std::unique_ptr<PipeReader>& reader) {
    if (!reader) return false;
    refresh_reader(*reader);
    return reader->have > 0 || reader->at_end;
}

// What the programs have to show now. The end is looked at before the
// pipes: an end seen together with empty pipes means that everything the
// program wrote has been read.
int programs_state(const uint16_t* instances, std::size_t count) {
    int result = 0;
    std::vector<uint16_t> exited;
    {
        std::lock_guard<std::mutex> guard(programs_lock);
        for (std::size_t i = 0; i < count; ++i) {
            auto found = programs().find(instances[i]);
            if (found == programs().end()) continue;
            Program& p = found->second;
            if (p.ended) result |= PROGRAM_WAIT_ENDED;
            else if (p.process && ::WaitForSingleObject(p.process, 0) == WAIT_OBJECT_0) exited.push_back(instances[i]);
            if (reader_ready(p.output) || reader_ready(p.errors)) result |= PROGRAM_WAIT_OUTPUT;
        }
    }
    for (uint16_t instance : exited)
        if (reap_for_waiter(instance)) result |= PROGRAM_WAIT_ENDED;
    return result;
}

// The port of the programs' group; a port of the thread's own when none of
// them is known.
std::shared_ptr<ProgramGroup> port_for(const uint16_t* instances, std::size_t count) {
    {
        std::lock_guard<std::mutex> guard(programs_lock);
        for (std::size_t i = 0; i < count; ++i) {
            auto found = programs().find(instances[i]);
            if (found != programs().end() && found->second.group) return found->second.group;
        }
    }
    if (!spare_port) {
        auto made = std::make_shared<ProgramGroup>();
        if (made->port) spare_port = made;
    }
    return spare_port;
}

using Clock = std::chrono::steady_clock;

// The sleep's length: what is left of the limit, in slices of 10 ms when the
// queue has no event to wake it.
DWORD sleep_length(const ProgramWaitLimits& limits, Clock::time_point start, bool queue_wakes) {
    DWORD length = INFINITE;
    if (limits.timeout_ms >= 0) {
        auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        length = spent >= limits.timeout_ms ? 0 : static_cast<DWORD>(limits.timeout_ms - spent);
    }
    if (!queue_wakes && length > 10) length = 10;
    return length;
}

}  // namespace

int MsgWaitForPrograms(const uint16_t* instances, std::size_t count, const ProgramWaitLimits& limits) {
    QueueWaker waker(limits.keep_waker);
    if (waker.queue_has_message()) return PROGRAM_WAIT_MESSAGE;
    std::shared_ptr<ProgramGroup> group = port_for(instances, count);
    if (!group) return PROGRAM_WAIT_MESSAGE;  // nothing to sleep on: the caller looks again
    EventWake cancel(limits.cancel_descriptor, group->port);
    EventWake queue(waker.handle(), group->port);
    Clock::time_point start = Clock::now();
    for (;;) {
        int result = programs_state(instances, count);
        if (is_set(limits.cancel_descriptor)) result |= PROGRAM_WAIT_CANCEL;
        if (waker.queue_has_message()) result |= PROGRAM_WAIT_MESSAGE;
        if (result != 0) return result;
        DWORD length = sleep_length(limits, start, queue.armed());
        if (length == 0) return 0;
        OVERLAPPED_ENTRY entries[16];
        ULONG got = 0;
        if (!::GetQueuedCompletionStatusEx(group->port, entries, 16, &got, length, FALSE)) got = 0;
        for (ULONG i = 0; i < got; ++i) {
            if (entries[i].lpCompletionKey != KEY_WAKE || waker.handle() == NO_HANDLE) continue;
            // A wake whose message another wait took: the event is cleared
            // and watched again, so that the next message wakes this sleep.
            if (!waker.take_wake()) {
                queue.disarm();
                queue.arm();
            }
        }
    }
}

int MsgWaitForProgram(uint16_t instance, const ProgramWaitLimits& limits) {
    return MsgWaitForPrograms(&instance, 1, limits);
}

namespace {

// A stop asks the program's process group to end through the console it
// shares with the host (Ctrl-Break: Ctrl-C is off in a group of its own);
// without a console nothing can ask, and it is ended at once, as a kill
// ends it: with the group's job, every program of the run and what they
// started, since a cancel stops them all.
void signal_program(uint16_t instance, StopRequest request) {
    std::shared_ptr<ProgramGroup> group;
    {
        std::lock_guard<std::mutex> guard(programs_lock);
        auto found = programs().find(instance);
        if (found == programs().end() || found->second.ended || !found->second.process) return;
        Program& p = found->second;
        if (request == StopRequest::stop && ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, p.process_id)) return;
        group = p.group;
    }
    if (group) ::TerminateJobObject(group->job, STOPPED_BY_CANCEL);
}

long read_pipe(uint16_t instance, std::unique_ptr<PipeReader> Program::*pipe, char* buffer, std::size_t size) {
    std::lock_guard<std::mutex> guard(programs_lock);
    auto found = programs().find(instance);
    if (found == programs().end() || !(found->second.*pipe)) return -1;
    std::unique_ptr<PipeReader>& reader = found->second.*pipe;
    refresh_reader(*reader);
    if (reader->have > 0) {
        std::size_t count = reader->have < size ? reader->have : size;
        std::memcpy(buffer, reader->buffer + reader->offset, count);
        reader->offset += count;
        reader->have -= count;
        if (reader->have == 0) refresh_reader(*reader);
        return static_cast<long>(count);
    }
    if (!reader->at_end) return 0;
    close_reader(reader);
    return -1;
}

}  // namespace

void SignalProgram(uint16_t instance, StopRequest request) { signal_program(instance, request); }

void SignalProgramGroup(uint16_t instance, StopRequest request) { signal_program(instance, request); }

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
    bool take_here = false;
    {
        std::lock_guard<std::mutex> guard(programs_lock);
        auto found = programs().find(instance);
        if (found == programs().end()) return;
        Program& p = found->second;
        if (p.notified) {
            erase_program(found);
            return;
        }
        close_reader(p.output);
        close_reader(p.errors);
        p.abandoned = true;
        // An end the pool's wait posted for the waiter, who is going: it is
        // taken here. One still to come is taken on the pool's thread.
        take_here = !p.ended && p.process && ::WaitForSingleObject(p.process, 0) == WAIT_OBJECT_0;
    }
    if (take_here) reap_for_waiter(instance);
}

void end_programs_left(ChildStack& stack) {
    std::shared_ptr<ProgramGroup> group = stack.group(false);
    if (!group) return;
    ::TerminateJobObject(group->job, STOPPED_BY_CANCEL);
    // A process of the job still counts while the system closes its handles.
    for (int i = 0; i < 2000; ++i) {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
        if (!::QueryInformationJobObject(group->job, JobObjectBasicAccountingInformation, &accounting,
                                         sizeof accounting, nullptr) ||
            accounting.ActiveProcesses == 0)
            return;
        ::Sleep(5);
    }
}

void end_program_waits() {
    release_kept_waker();
    spare_port.reset();
}

}  // namespace tarvo
