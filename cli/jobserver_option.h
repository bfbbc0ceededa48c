// tarvo and the jobserver of GNU make: the pool of job slots of the make
// that started it, which MAKEFLAGS names, and the pool tarvo -j N serves
// to the programs it starts (--jobserver-style=pipe|fifo).
#pragma once

#include <cstdint>
#include <string>

namespace tarvo_cli {

struct HostOptions;

// What the calling make's pool is to this process.
enum class CallingPool {
    none,    // MAKEFLAGS names none
    open,    // its descriptors are an open pipe, or its FIFO opens
    closed,  // named, but not open to this command (its recipe line lacks '+')
};

// Looks at the pool that the last --jobserver-auth= (or --jobserver-fds=)
// word of makeflags (nullptr: unset) names. Called at the start of main,
// before tarvo opens anything that could take the numbers of descriptors
// the calling make closed.
CallingPool look_at_calling_pool(const char* makeflags);

// --jobserver-style=pipe|fifo.
void set_jobserver_style(const char* value, bool& fifo, std::string& error);

// The run's TarvoRunOptions.jobserver: the calling make's pool when tarvo
// has no -j of its own, else a pool of its own for more than one job.
// Prints the warning the choice calls for, once, on standard error
// (standard output under --json, whose standard error is JSON alone); a
// build that is serial anyway (serial: -n, an IDE mode, ...) gets none
// for a pool it cannot use.
int32_t choose_jobserver(const HostOptions& options, CallingPool calling, bool serial);

}  // namespace tarvo_cli
