// Job slots shared between the processes of one build, as GNU make's
// jobserver keeps them: every process has one slot of its own (its
// implicit slot), and each further job it runs at once takes a token from
// the pool, one byte, written back when the job ends. The POSIX body keeps
// the pool in a pipe, or in a FIFO named by its path; a Windows body will
// use a named semaphore, as GNU make does there.
#pragma once

#include <cstddef>

#include "platform/system_handle.h"

namespace tarvo {

// The form of a pool this process serves: a pipe its programs inherit, or a
// FIFO they open by name.
enum class PoolForm { pipe, fifo };

class JobPool {
public:
    JobPool() = default;
    // Gives back the implicit slot if it is held, closes the pool and
    // removes a served FIFO and its directory.
    ~JobPool() { close(); }
    JobPool(const JobPool&) = delete;
    JobPool& operator=(const JobPool&) = delete;

    // Joins the pool of the make that started this process, named by the
    // value of its --jobserver-auth= (or --jobserver-fds=) word: "R,W", two
    // descriptors this process inherited, or "fifo:PATH". Tokens are read
    // and written through descriptors of the pool's own, so the flags of
    // those shared with that make never change. False when the descriptors
    // are not open or not a pipe, or the FIFO cannot be opened. With
    // ImplicitSlot::own the pool's implicit slot is its own, as a served
    // pool's is, not the one the process's other joined pools share.
    enum class ImplicitSlot { shared, own };
    bool join(const char* auth, ImplicitSlot implicit = ImplicitSlot::shared);
    // Serves a pool that holds tokens tokens, for the programs this process
    // starts; a FIFO's private directory is made in temporary (nullptr,
    // empty or holding a blank: /tmp). An errno value; 0 when it is made.
    int serve(PoolForm form, int tokens, const char* temporary);
    bool is_open() const { return read_ != NO_HANDLE; }
    bool served() const { return served_; }
    // The tokens a served pool was made with; 0 for a pool joined.
    int tokens() const { return tokens_; }
    // What a program's --jobserver-auth= names the served pool by ("R,W" or
    // "fifo:PATH"); "" for a pool joined. Valid while the pool is open.
    const char* auth() const { return auth_; }

    // The implicit slot: a served pool's is its run's own; the one of a
    // pool joined is shared by every run of the process that joins one
    // (unless it was joined with its own), so that at most one job of them
    // all runs without a token. Never sleeps.
    bool try_take_implicit();
    void give_back_implicit();
    bool holds_implicit() const { return holds_implicit_; }
    // Takes a token if the pool holds one now; never sleeps.
    bool try_take(char* token);
    void give_back(char token);
    // A served pool at its end: takes every token in it now; their count.
    int take_all();

    void close();

private:
    friend struct JobPoolAccess;

    SystemHandle read_ = NO_HANDLE;   // the pool's own description, nonblocking
    SystemHandle write_ = NO_HANDLE;  // the same for writing
    // The handles a started program keeps, at their own numbers; NO_HANDLE: none.
    SystemHandle kept_[2] = {NO_HANDLE, NO_HANDLE};
    int tokens_ = 0;
    bool served_ = false;
    bool shares_implicit_ = false;
    bool holds_implicit_ = false;
    char auth_[4200] = "";
    char directory_[4096] = "";  // a served FIFO's private directory
};

}  // namespace tarvo
