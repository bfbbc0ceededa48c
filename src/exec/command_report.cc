/*
 * Tells the host of one command line by a pair of events, started and finished, both filled in by
 * send from the line's site and the stored flags. start comes before finish, which takes the text
 * and clock reading start kept; shown sends the pair alone.
 */
#include "exec/command_report.h"

#include "host/events.h"

namespace tarvo {

void CommandReport::start(PreparedCommand& command) {
    if (!wanted_) return;
    command_.reset(command.copy_whole());
    how_ = command.how;
    carried_out_ = 1;
    start_ = event_clock_ns();
    send(TARVO_COMMAND_STARTED, command_.text, 0, 0);
}

void CommandReport::finish(int32_t status) {
    if (!wanted_ || !command_.text) return;
    send(TARVO_COMMAND_FINISHED, command_.text, status, event_clock_ns() - start_);
    // With the text gone, a second finish sends nothing.
    command_.reset(nullptr);
}

void CommandReport::shown(PreparedCommand& command) {
    if (!wanted_) return;
    how_ = command.how;
    carried_out_ = 0;
    command.join();
    send(TARVO_COMMAND_STARTED, command.word, 0, 0);
    send(TARVO_COMMAND_FINISHED, command.word, 0, 0);
}

void CommandReport::send(int32_t phase, const char* command, int32_t status, int64_t wall_ns) {
    TarvoCommandEvent event{};
    event.size = sizeof event;
    event.phase = phase;
    event.target = site_ ? site_->target : nullptr;
    event.command = command;
    event.file = site_ ? site_->where.file : nullptr;
    // A site that names no file gives -1 too, whatever its line holds.
    event.line = site_ && site_->where.file ? site_->where.line : -1;
    event.how = how_;
    event.status = status;
    event.wall_ns = wall_ns;
    event.carried_out = carried_out_;
    event.slot = site_ ? site_->slot : 0;
    report_command(event);
}

}  // namespace tarvo
