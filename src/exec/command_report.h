// The host's two command events of one line, made alike for a serial run
// and for the jobs of a parallel one.
#pragma once

#include <cstdint>

#include "exec/prepared_command.h"
#include "host/events.h"
#include "runtime/owned_text.h"

namespace tarvo {

// Nothing is done for a host that set no command function.
class CommandReport {
public:
    // site: nullptr for a line of no target.
    explicit CommandReport(const CommandSite* site) : site_(site), wanted_(wants_command_events()) {}
    CommandReport(const CommandReport&) = delete;
    CommandReport& operator=(const CommandReport&) = delete;
    bool wanted() const { return wanted_; }

    // Just before the line runs: the whole line after expansion.
    void start(PreparedCommand& command);
    // The line's status once it has run; nothing unless it was started.
    void finish(int32_t status);
    // A line that -n or -q only shows or counts: both events at once, with
    // the line's own text, which is left whole, so no copy is made.
    void shown(PreparedCommand& command);

private:
    void send(int32_t phase, const char* command, int32_t status, int64_t wall_ns);

    const CommandSite* site_;
    bool wanted_;
    OwnedText command_;
    int32_t how_ = TARVO_RAN_PROGRAM;
    int32_t carried_out_ = 1;
    int64_t start_ = 0;
};

}  // namespace tarvo
