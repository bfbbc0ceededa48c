// The parallel walk. The serial walk's frames become records of their own,
// so that several visits can go on at once: a visit that hands its target to
// a job does not wait for it; its parent goes on with the next dependency,
// and a visit whose dependencies have all finished is decided by the serial
// rules. A target has at most one visit going on; a visit that reaches a
// target whose visit goes on along another path waits for it and then visits
// it afresh. Everything runs on the run's thread: only separate programs run
// at the same time, and the run sleeps until one of them ends or writes.
// With durations in the build log the walk goes on ahead of the free slots,
// and which decided target starts next is start_order.h's choice.
#include "engine/scheduler.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <list>
#include <utility>
#include <vector>

#include "engine/failed_targets.h"
#include "engine/job_slots.h"
#include "engine/start_order.h"
#include "engine/target_job.h"
#include "engine/visit.h"
#include "exec/program_stopper.h"
#include "host/end_run.h"
#include "host/instance.h"
#include "host/output.h"
#include "platform/processors.h"
#include "runtime/pointer_map.h"

namespace tarvo {

struct ScheduledVisit {
    VisitFrame frame;
    ScheduledVisit* parent;   // the visit that reached it; the root for a goal
    uint32_t depth;
    ScheduledVisit* waiters;  // visits waiting for this one to end
    ScheduledVisit* next_waiter;
    std::size_t unfinished;   // dependencies whose visit or job goes on
    bool walked;              // every dependency has been reached
    int result;               // a job's visit: its result, known at the start
};

namespace {

constexpr int MOST_JOBS = 4096;

template <class T>
using RunVector = std::vector<T, RunAllocator<T>>;

class Scheduler final : public CommandsRunner {
public:
    explicit Scheduler(int limit);
    ~Scheduler() { scheduled_.clear(); }
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;
    void make_goals();

private:
    enum class JobState { idle, program, exclusive };
    struct Job;
    using JobList = std::list<Job, RunAllocator<Job>>;
    struct Job {
        Job(Target* target, int slot) : job(target, slot) {}
        TargetJob job;
        ScheduledVisit* visit = nullptr;
        JobState state = JobState::idle;
        JobList::iterator self;
    };

    // The visits hand a target to a job in place of run_commands.
    int run_commands(Target* target) override;

    void work();
    bool may_step_visits();
    bool waits_for_slot() const;
    void step_visit(ScheduledVisit* visit);
    void visit_dependency(ScheduledVisit* visit);
    ScheduledVisit* new_visit(Target* target, ScheduledVisit* parent);
    void fold(ScheduledVisit* parent, const Target* child, int result);
    void complete(ScheduledVisit* visit, int result);
    void take_decided(ScheduledVisit* visit, int result);
    void start_job(Target* target, ScheduledVisit* visit);
    void start_ready_targets();
    bool may_start_ready();
    bool below_limit() const { return jobs_.size() < static_cast<std::size_t>(limit_); }
    TargetJob::StepResult advance(Job& job, bool exclusive);
    TargetJob::StepResult collect(Job& job);
    void store_time(Job& job);
    void advance_job(Job& job, bool exclusive);
    void advance_idle_jobs();
    void collect_programs();
    bool programs_running() const;
    bool wait_for_programs(bool want_slot = false);
    void send(ProgramStopper::Signal signal);
    void deliver_finished_jobs();
    void deliver_and_drop(Job& job);
    void end_job_at_run_end(Job& job);
    void end_stepping_job(int status);
    void fail(Job& job, int status);
    void go_on_after_failure(Job& job, int status);
    void end_with(int status);
    bool ending() const { return ending_; }
    void cancel();
    void begin_cancel();
    void signal_programs(StopRequest request);
    void drain();

    int limit_;
    const AutomaticMacros automatic_;
    ScheduledVisit root_{};
    bool root_done_ = false;
    std::deque<ScheduledVisit, RunAllocator<ScheduledVisit>> visits_;
    RunVector<ScheduledVisit*> free_visits_;
    // The visit going on for each target that has one: a target is never
    // visited twice at once.
    PointerMap scheduled_;
    RunVector<ScheduledVisit*> ready_;  // the top is stepped next
    RunVector<uint16_t> instances_;
    JobList jobs_;
    std::vector<bool, RunAllocator<bool>> slots_;
    int exclusive_ = 0;  // jobs whose "del" or "set" line waits
    // The target the visit being decided hands on, until it starts or waits.
    Target* decided_ = nullptr;
    StartOrder order_;
    bool walks_ahead_ = false;  // decided targets wait in order_
    const Target* last_awaited_ = nullptr;
    // Once ending_, the run ends with ending_status_ (the first reason
    // given): nothing new starts, and the programs still running are waited
    // for (draining_).
    bool ending_ = false;
    int ending_status_ = 0;
    bool draining_ = false;
    JobList::iterator draining_at_;  // the next job the wait looks at
    // The job whose step is under way, and whether the step runs its lines.
    // A step that ends the run by throwing leaves it set for make_goals.
    struct Stepping {
        Job* job = nullptr;
        bool lines = false;
    } stepping_;
    ProgramStopper stopper_;
    // Last: every slot it holds is given back before anything else goes.
    JobSlots pool_slots_;
};

// Whether ancestor is visit itself or lies on its chain of parents.
bool is_ancestor(const ScheduledVisit* ancestor, const ScheduledVisit* visit) {
    while (visit && visit->depth > ancestor->depth) visit = visit->parent;
    return visit == ancestor;
}

Scheduler::Scheduler(int limit)
    : limit_(limit),
      slots_(static_cast<std::size_t>(limit), false),
      pool_slots_(&run().exec.job_pool, static_cast<std::size_t>(limit)) {
    root_.frame = VisitFrame{nullptr, run().db.goal_list.head, 0};
    // Taken now: the ending of a run must not need memory for its wait.
    instances_.reserve(static_cast<std::size_t>(limit));
}

int Scheduler::run_commands(Target* target) {
    if (!target->commands) return 0;
    decided_ = target;
    return 1;
}

void Scheduler::start_job(Target* target, ScheduledVisit* visit) {
    auto free_slot = std::find(slots_.begin(), slots_.end(), false);
    int slot = static_cast<int>(free_slot - slots_.begin());
    Job& job = jobs_.emplace_back(target, slot);
    job.self = std::prev(jobs_.end());
    *free_slot = true;
    job.visit = visit;
    advance_job(job, false);
}

ScheduledVisit* Scheduler::new_visit(Target* target, ScheduledVisit* parent) {
    ScheduledVisit* visit;
    if (!free_visits_.empty()) {
        visit = free_visits_.back();
        free_visits_.pop_back();
    } else {
        visit = &visits_.emplace_back();
    }
    *visit = ScheduledVisit{};
    visit->frame = VisitFrame{target, target->dependencies.head, 0};
    visit->parent = parent;
    visit->depth = parent->depth + 1;
    scheduled_.set(target, visit);
    ++parent->unfinished;
    return visit;
}

// A finished dependency's result joins its parent's, as the serial walk's
// return does; a goal that made nothing is reported up to date.
void Scheduler::fold(ScheduledVisit* parent, const Target* child, int result) {
    parent->frame.result |= result;
    if (parent == &root_ && result == 0 && !run().options.question)
        print_out("Target '%s' is up to date\n", child->name());
}

void Scheduler::complete(ScheduledVisit* visit, int result) {
    Target* target = visit->frame.target;
    scheduled_.erase(target);
    for (ScheduledVisit* w = visit->waiters; w; w = w->next_waiter) ready_.push_back(w);
    ScheduledVisit* parent = visit->parent;
    fold(parent, target, result);
    if (--parent->unfinished == 0 && parent->walked) ready_.push_back(parent);
    free_visits_.push_back(visit);
}

// The job of the target that the visit's decision hands on ends the visit
// when it ends; it starts now, or waits for its turn.
void Scheduler::take_decided(ScheduledVisit* visit, int result) {
    Target* target = std::exchange(decided_, nullptr);
    visit->result = result;
    if (order_.reorders()) {
        walks_ahead_ = true;
        order_.add(target, visit);
        return;
    }
    start_job(target, visit);
}

bool Scheduler::may_start_ready() {
    return exclusive_ == 0 && !order_.empty() && below_limit() && pool_slots_.slot_for(jobs_.size());
}

void Scheduler::start_ready_targets() {
    while (!ending() && may_start_ready()) {
        ReadyTarget next = order_.take();
        next.restore_macros();
        start_job(next.target(), next.visit());
    }
}

void Scheduler::visit_dependency(ScheduledVisit* visit) {
    DependencyNode* node = visit->frame.next_dependency;
    Target* child = node->target;
    if (visit == &root_ && child == run().db.default_target) {
        visit->frame.next_dependency = node->next;
        ready_.push_back(visit);
        return;
    }
    if (auto* other = static_cast<ScheduledVisit*>(scheduled_.find(child))) {
        if (is_ancestor(other, visit)) {
            if (!visit->frame.recorded_taken) fatal_error("circular dependency for '%s'", child->name());
            leave_out_recorded(visit->frame, child);
            visit->frame.next_dependency = node->next;
            ready_.push_back(visit);
            return;
        }
        // Decided afresh once the other visit is over.
        visit->next_waiter = other->waiters;
        other->waiters = visit;
        last_awaited_ = child;
        return;
    }
    visit->frame.next_dependency = node->next;
    ready_.push_back(visit);
    int result = begin_visit(run(), automatic_, child, *this);
    if (result == PENDING) {
        ScheduledVisit* c = new_visit(child, visit);
        ++child->in_progress;
        ready_.push_back(c);  // depth first, as the serial walk goes
    } else if (decided_) {
        take_decided(new_visit(child, visit), result);
    } else {
        fold(visit, child, result);
    }
}

void Scheduler::step_visit(ScheduledVisit* visit) {
    if (visit->frame.next_dependency) {
        visit_dependency(visit);
        return;
    }
    if (visit->unfinished > 0) {
        visit->walked = true;  // the last dependency to finish steps it again
        return;
    }
    if (visit == &root_) {
        root_done_ = true;
        return;
    }
    if (take_recorded_dependencies(run(), visit->frame, false)) {
        visit->walked = false;
        visit_dependency(visit);
        return;
    }
    --visit->frame.target->in_progress;
    int result = finish_visit(run(), automatic_, visit->frame, *this);
    if (decided_) take_decided(visit, result);
    else complete(visit, result);
}

TargetJob::StepResult Scheduler::advance(Job& job, bool exclusive) {
    stepping_ = {&job, true};
    TargetJob::StepResult result = job.job.advance(exclusive);
    stepping_ = {};
    return result;
}

TargetJob::StepResult Scheduler::collect(Job& job) {
    stepping_ = {&job, true};
    TargetJob::StepResult result = job.job.collect();
    stepping_ = {};
    return result;
}

void Scheduler::store_time(Job& job) {
    stepping_ = {&job, false};
    job.job.store_time();
    stepping_ = {};
}

void Scheduler::advance_job(Job& job, bool exclusive) {
    if (job.state == JobState::exclusive) --exclusive_;
    job.state = JobState::idle;
    TargetJob::StepResult result = advance(job, exclusive);
    switch (result.step) {
    case TargetJob::Step::program_running:
        job.state = JobState::program;
        return;
    case TargetJob::Step::needs_exclusive:
        job.state = JobState::exclusive;
        ++exclusive_;
        return;
    case TargetJob::Step::canceled:
        cancel();
        return;
    case TargetJob::Step::failed:
        fail(job, result.status);
        return;
    case TargetJob::Step::finished:
        break;
    }
    ScheduledVisit* visit = job.visit;
    store_time(job);
    deliver_and_drop(job);
    complete(visit, visit->result);
}

void Scheduler::advance_idle_jobs() {
    for (auto it = jobs_.begin(); it != jobs_.end() && exclusive_ == 0 && !ending();) {
        Job& job = *it++;  // advancing may drop the job
        if (job.state == JobState::idle) advance_job(job, false);
    }
}

void Scheduler::collect_programs() {
    for (Job& job : jobs_) {
        if (job.state != JobState::program) continue;
        TargetJob::StepResult result = collect(job);
        if (result.step == TargetJob::Step::failed) {
            fail(job, result.status);  // which may drop the job
            return;
        }
        if (result.step != TargetJob::Step::program_running) job.state = JobState::idle;
        if (result.step == TargetJob::Step::canceled) {
            cancel();
            return;
        }
    }
}

bool Scheduler::programs_running() const {
    return std::any_of(jobs_.begin(), jobs_.end(), [](const Job& j) { return j.state == JobState::program; });
}

// The sleep of the run: no slot of a pool is held idle through it, and a
// wait for one sleeps even when no program runs.
bool Scheduler::wait_for_programs(bool want_slot) {
    pool_slots_.give_back_beyond(jobs_.size());
    instances_.clear();
    for (const Job& job : jobs_)
        if (job.state == JobState::program) instances_.push_back(job.job.program().instance());
    const JobPool* slot_pool = want_slot ? pool_slots_.pool() : nullptr;
    if (instances_.empty() && !slot_pool) return true;
    ProgramStopper::Signal signal;
    bool went_on = wait_for_job_programs(instances_.data(), instances_.size(), slot_pool, stopper_, &signal);
    send(signal);
    return went_on;
}

void Scheduler::send(ProgramStopper::Signal signal) {
    if (signal == ProgramStopper::Signal::terminate) signal_programs(StopRequest::stop);
    if (signal == ProgramStopper::Signal::kill) signal_programs(StopRequest::kill);
}

// A job where the run's end was met: one whose program still runs is waited
// for with the others, any other is done now.
void Scheduler::end_job_at_run_end(Job& job) {
    if (job.job.program().running()) job.state = JobState::program;
    else deliver_and_drop(job);
}

// A step that ended the run by throwing ends its job as a failed step does.
void Scheduler::end_stepping_job(int status) {
    Stepping stepping = std::exchange(stepping_, Stepping{});
    if (!stepping.job) return;
    if (stepping.lines) stepping.job->job.fail_with(status);
    end_job_at_run_end(*stepping.job);
}

// A job's line failed and was reported: the run ends with status once the
// programs still running have ended, unless it keeps going.
void Scheduler::fail(Job& job, int status) {
    if (run().options.keep_going) {
        go_on_after_failure(job, status);
        return;
    }
    end_job_at_run_end(job);
    end_with(status);
}

// Only what depends on the failed target is given up: its visit ends
// failed, and the walk goes on everywhere else.
void Scheduler::go_on_after_failure(Job& job, int status) {
    ScheduledVisit* visit = job.visit;
    Target* target = job.job.target();
    deliver_and_drop(job);
    note_failed(target, status);
    complete(visit, visit->result | VISIT_FAILED);
}

void Scheduler::end_with(int status) {
    if (ending_) return;
    ending_ = true;
    ending_status_ = status;
}

void Scheduler::deliver_and_drop(Job& job) {
    if (stopper_.stopping()) job.job.undo_if_cut_off();
    job.job.deliver(stopper_.stopping());
    slots_[static_cast<std::size_t>(job.job.slot())] = false;
    if (job.state == JobState::exclusive) --exclusive_;
    jobs_.erase(job.self);
    pool_slots_.give_back_beyond(jobs_.size());
}

// A step may start a job, so a visit is stepped only with a slot in hand,
// unless decided targets wait for their turn in order_.
bool Scheduler::may_step_visits() {
    if (exclusive_ != 0 || ready_.empty()) return false;
    return walks_ahead_ || (below_limit() && pool_slots_.slot_for(jobs_.size()));
}

// Whether the walk could go on but for a slot.
bool Scheduler::waits_for_slot() const {
    return exclusive_ == 0 && below_limit() && ((!ready_.empty() && !walks_ahead_) || !order_.empty());
}

void Scheduler::work() {
    ready_.push_back(&root_);
    while (!ending()) {
        if (cancel_requested()) {
            cancel();
            return;
        }
        collect_programs();
        if (ending()) return;
        if (exclusive_ > 0) {
            // "del" and "set" run alone, and nothing new starts meanwhile;
            // what the jobs it waited for printed comes before what it prints.
            deliver_finished_jobs();
            if (ending()) return;
            if (!programs_running()) {
                auto waiting = std::find_if(jobs_.begin(), jobs_.end(),
                                            [](const Job& j) { return j.state == JobState::exclusive; });
                advance_job(*waiting, true);
                continue;
            }
        } else {
            advance_idle_jobs();
            while (!ending() && may_step_visits()) {
                ScheduledVisit* visit = ready_.back();
                ready_.pop_back();
                step_visit(visit);
            }
            start_ready_targets();
            if (ending()) return;
        }
        if (jobs_.empty() && ready_.empty() && order_.empty()) {
            if (root_done_) return;
            // Visits wait for each other all round: the dependencies go in
            // a circle that no single visit's chain of ancestors shows.
            fatal_error("circular dependency for '%s'", last_awaited_->name());
        }
        bool more = may_step_visits() || may_start_ready() ||
                    std::any_of(jobs_.begin(), jobs_.end(), [](const Job& j) { return j.state == JobState::idle; });
        if (more && exclusive_ == 0) continue;
        if (!wait_for_programs(waits_for_slot()) || stopper_.stopping()) cancel();
    }
}

// Jobs whose last program has ended, and which only wait to be told done.
void Scheduler::deliver_finished_jobs() {
    for (auto it = jobs_.begin(); it != jobs_.end() && !ending();) {
        Job& job = *it++;
        if (job.state == JobState::idle && job.job.lines_done()) advance_job(job, false);
    }
}

void Scheduler::signal_programs(StopRequest request) {
    for (const Job& job : jobs_) job.job.program().signal(request);
}

void Scheduler::begin_cancel() { send(stopper_.stop_now()); }

// The host asked the run to stop: the programs are told now, and the run
// ends with status 1 once they have ended.
void Scheduler::cancel() {
    begin_cancel();
    end_with(1);
}

// Whatever ended the run: nothing new starts, the running programs are
// waited for (and their failures reported too), and every job's output
// reaches the host. Goes on where it left off when a step ended it.
void Scheduler::drain() {
    if (!draining_) {
        draining_ = true;
        for (auto it = jobs_.begin(); it != jobs_.end();) {
            Job& job = *it++;
            if (job.state != JobState::program || !job.job.program().running()) deliver_and_drop(job);
        }
        if (cancel_requested()) begin_cancel();
        draining_at_ = jobs_.begin();
    }
    while (!jobs_.empty()) {
        while (draining_at_ != jobs_.end()) {
            Job& job = *draining_at_++;
            // A failure is reported; the first reason the run ended for
            // keeps its status.
            TargetJob::Step step = collect(job).step;
            if (step == TargetJob::Step::program_running) continue;
            if (step == TargetJob::Step::canceled) begin_cancel();
            deliver_and_drop(job);
        }
        if (jobs_.empty()) break;
        if (!wait_for_programs()) begin_cancel();
        draining_at_ = jobs_.begin();
    }
}

// The one place where the parallel walk meets an end of the run thrown from
// below it (an allocation failure, a fatal error of a visit or of a job's
// line): it ends the job whose step it came from and waits for the
// programs as after a failed line. The run ends once, here.
void Scheduler::make_goals() {
    for (;;) {
        try {
            if (!ending()) work();
            if (ending()) drain();
            break;
        } catch (const RunEnded& ended) {
            bool in_step = stepping_.job != nullptr;
            end_stepping_job(ended.status);
            end_with(ended.status);
            // The wait itself failed: the programs left go on unwatched.
            if (draining_ && !in_step) throw;
        }
    }
    take_job_end_messages();
    pool_slots_.give_back_beyond(0);
    close_job_pool(stopper_.stopping());
    if (ending()) end_run(ending_status_);
}

}  // namespace

void check_jobserver() {
    int32_t jobserver = run().run_options.jobserver;
    if (jobserver < 0 || jobserver > TARVO_JOBSERVER_FIFO)
        fatal_error("the jobserver must be 0 to %d, not %d", TARVO_JOBSERVER_FIFO, static_cast<int>(jobserver));
}

void check_job_count() {
    int32_t jobs = run().run_options.jobs;
    if (jobs < TARVO_JOBS_ALL_CORES || jobs > MOST_JOBS)
        fatal_error("the job count must be 0 to %d or TARVO_JOBS_ALL_CORES, not %d", MOST_JOBS,
                    static_cast<int>(jobs));
}

int job_count() {
    const Instance& r = run();
    const Options& o = r.options;
    // Their output is a report in order.
    if (o.debug || o.list_expansions || !o.execute || o.question || o.touch || o.print_switch) return 1;
    int jobs = r.run_options.jobs;
    // Within the calling make's pool the pool is the limit.
    if (jobs == 0 && r.run_options.jobserver == TARVO_JOBSERVER_CLIENT) return MOST_JOBS;
    if (jobs == TARVO_JOBS_ALL_CORES) jobs = std::min(AffinityProcessorCount(), MOST_JOBS);
    return std::max(jobs, 1);
}

void make_goals_in_parallel(int jobs) {
    Scheduler scheduler(jobs);
    scheduler.make_goals();
}

}  // namespace tarvo
