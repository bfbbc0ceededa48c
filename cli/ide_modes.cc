/*
 * Connects the mode chosen by the options with the library's callbacks. start_ide_mode() creates
 * it and stores it as the context of the run; the library's events then reach its methods through
 * deliver(). Output pieces come without a context, so on_dry_output() finds the mode through
 * current_mode.
 */
#include "ide_modes.h"

#include "console_output.h"
#include "diagnostic_report.h"

namespace tarvo_cli {

namespace {

// The mode of the run, for its output_fn, which has no context.
const IdeMode* current_mode = nullptr;

template <class Event>
using Handler = void (IdeMode::*)(const Event&);

// The event functions: a host function must not throw into the library.
template <class Event, Handler<Event> handler>
void deliver(void* context, const Event* event) {
    // Valid because the context was stored from an IdeMode pointer, not from one to a derived
    // class.
    auto* mode = static_cast<IdeMode*>(context);
    try {
        (mode->*handler)(*event);
    } catch (...) {
        mode->lost_event = true;
    }
}

}  // namespace

void on_dry_output(const char* text) {
    if (current_mode && !current_mode->shows(text)) return;
    // Diagnostics still held back go out first, so that they stay ahead of this piece.
    diagnostic_report().write_pending();
    print_piece_to_stderr(text);
}

std::unique_ptr<IdeMode> start_ide_mode(const IdeOptions& options, const std::string& directory,
                                        TarvoRunOptions& run_options) {
    // Set before the switch, since the compdb case overrides it with 1.
    run_options.always_make = options.always_make ? 1 : 0;
    std::unique_ptr<IdeMode> mode;
    switch (options.output) {
    case IdeOutput::none:
        return nullptr;
    // The run options point into why_target, so options must outlive their use.
    case IdeOutput::why:
        // The library prints the answer as the run's own text.
        run_options.why = options.why_target.c_str();
        return nullptr;
    case IdeOutput::compdb:
        mode = make_compdb_mode(options, directory);
        run_options.always_make = 1;
        break;
    case IdeOutput::preview:
        mode = make_preview_mode();
        run_options.assume_made_newer = 1;
        break;
    case IdeOutput::graph:
        mode = make_graph_mode();
        run_options.assume_made_newer = 1;
        break;
    case IdeOutput::trace:
        mode = make_trace_mode(options.trace_file);
        break;
    case IdeOutput::targets:
        mode = make_targets_mode();
        // Only this mode asks for rule events.
        run_options.rule_fn = deliver<TarvoRuleEvent, &IdeMode::rule>;
        break;
    }
    run_options.context = mode.get();
    // Neither pointer owns the mode; the caller does.
    current_mode = mode.get();
    run_options.visit_fn = deliver<TarvoVisitEvent, &IdeMode::visit>;
    run_options.command_fn = deliver<TarvoCommandEvent, &IdeMode::command>;
    run_options.target_done_fn = deliver<TarvoTargetEvent, &IdeMode::target_done>;
    return mode;
}

std::vector<std::string> leading_make_arguments(const IdeMode* mode) {
    // Without a mode, which includes --why, nothing is added.
    if (mode && mode->dry()) return {"-n", "-s"};
    return {};
}

void print_error_line(const std::string& text) {
    std::string line = "tarvo: " + text + "\n";
    write_error(line.data(), line.size());
}

}  // namespace tarvo_cli
