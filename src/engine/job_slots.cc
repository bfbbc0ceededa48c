#include "engine/job_slots.h"

#include <cstdio>
#include <cstring>

#include "host/instance.h"
#include "host/output.h"
#include "makefile/text.h"
#include "platform/job_pool.h"

namespace tarvo {

namespace {

// The value of the last --jobserver-auth= (or the older --jobserver-fds=)
// word of MAKEFLAGS before GNU make's "--", on the run's heap; nullptr when
// there is none.
const char* calling_pool_auth() {
    const char* value = run().env.find("MAKEFLAGS");
    if (!value) return nullptr;
    const char* found = nullptr;
    std::size_t found_length = 0;
    for (const char* p = value;;) {
        while (*p && is_white(*p)) ++p;
        if (!*p) break;
        const char* word = p;
        while (*p && !is_white(*p)) ++p;
        std::size_t length = static_cast<std::size_t>(p - word);
        if (length == 2 && std::strncmp(word, "--", 2) == 0) break;
        for (const char* prefix : {"--jobserver-auth=", "--jobserver-fds="}) {
            std::size_t prefix_length = std::strlen(prefix);
            if (length > prefix_length && std::strncmp(word, prefix, prefix_length) == 0) {
                found = word + prefix_length;
                found_length = length - prefix_length;
            }
        }
    }
    return found ? dup_string(found, found_length) : nullptr;
}

void print_warning(const char* text) {
    // Printed text, as GNU make prints its own: no problem of the run.
    DiagnosticText diagnostic;
    print_text("tarvo: warning: ");
    print_text(text);
    print_text("\n");
    flush_output();
}

// The programs' MAKEFLAGS names the served pool after every word it held,
// so that its -jN and --jobserver-auth= are the last, which count.
void offer_pool(int jobs, const char* auth) {
    Instance& r = run();
    const char* old = r.env.find("MAKEFLAGS");
    std::size_t size = std::strlen("MAKEFLAGS=") + (old ? std::strlen(old) + 1 : 0) + std::strlen(auth) + 48;
    char* entry = static_cast<char*>(alloc_or_die(size));
    std::snprintf(entry, size, "MAKEFLAGS=%s%s-j%d --jobserver-auth=%s", old ? old : "", old && *old ? " " : "",
                  jobs, auth);
    r.env.set(entry);
    free_block(entry);
}

}  // namespace

int open_job_pool(int jobs) {
    Instance& r = run();
    JobPool& pool = r.exec.job_pool;
    int32_t asked = r.run_options.jobserver;
    if (asked == TARVO_JOBSERVER_CLIENT) {
        // Serial switches (-n, -q, ...) ask for no slot of the pool.
        if (jobs <= 1) return jobs;
        // A run started from a callback of a run in the pool on this thread
        // runs while that run waits for it, perhaps holding the shared
        // implicit slot: it takes the slot it runs in as its own, as a
        // recursive make does, rather than wait for that run forever.
        const Instance* outer = r.outer;
        bool inside_pool = outer && outer->exec.job_pool.is_open();
        JobPool::ImplicitSlot implicit = inside_pool ? JobPool::ImplicitSlot::own : JobPool::ImplicitSlot::shared;
        const char* auth = calling_pool_auth();
        if (auth && pool.join(auth, implicit)) return jobs;
        print_warning("the calling make's job slots are not open to this command (mark its recipe line with '+'); "
                      "building serially");
        return 1;
    }
    if ((asked != TARVO_JOBSERVER_PIPE && asked != TARVO_JOBSERVER_FIFO) || jobs <= 1) return jobs;
    PoolForm form = asked == TARVO_JOBSERVER_FIFO ? PoolForm::fifo : PoolForm::pipe;
    // A pool that cannot be made leaves the build its own slots, as before.
    if (pool.serve(form, jobs - 1, r.env.find("TMPDIR")) == 0) offer_pool(jobs, pool.auth());
    return jobs;
}

void close_job_pool(bool programs_stopped) {
    JobPool& pool = run().exec.job_pool;
    if (pool.served() && !programs_stopped) {
        int missing = pool.tokens() - pool.take_all();
        if (missing > 0) {
            char text[64];
            std::snprintf(text, sizeof text, "%d job slots were not given back", missing);
            print_warning(text);
        }
    }
    pool.close();
}

JobSlots::JobSlots(JobPool* pool, std::size_t most) : pool_(pool && pool->is_open() ? pool : nullptr) {
    if (pool_) tokens_.reserve(most);
}

std::size_t JobSlots::held() const { return tokens_.size() + (pool_->holds_implicit() ? 1 : 0); }

bool JobSlots::slot_for(std::size_t running) {
    if (!pool_ || running < held()) return true;
    if (pool_->try_take_implicit()) return true;
    char token;
    if (tokens_.size() == tokens_.capacity() || !pool_->try_take(&token)) return false;
    tokens_.push_back(token);
    return true;
}

void JobSlots::give_back_beyond(std::size_t count) {
    if (!pool_) return;
    while (!tokens_.empty() && held() > count) {
        pool_->give_back(tokens_.back());
        tokens_.pop_back();
    }
    if (held() > count) pool_->give_back_implicit();
}

}  // namespace tarvo
