// The host options that turn a run into something for an IDE or a tool:
// a compilation database, the plan of a build, the dependency graph, a
// timeline, the list of targets. Each mode records the run's events and
// writes its product when the run is over; a run that fails writes none
// (the timeline excepted, which shows how far a failed build got).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ide_options.h"
#include "tarvo/tarvo.h"

namespace tarvo_cli {

class IdeMode {
public:
    virtual ~IdeMode() = default;
    virtual void visit(const TarvoVisitEvent&) {}
    virtual void command(const TarvoCommandEvent&) {}
    virtual void target_done(const TarvoTargetEvent&) {}
    virtual void rule(const TarvoRuleEvent&) {}
    // Before the run: false, with a message in error, when the product
    // could not be written, so that nothing runs for it.
    virtual bool ready(std::string& /*error*/) const { return true; }
    // After the run, which ended with status: writes the product and gives
    // the status tarvo ends with.
    virtual int finish(int status) = 0;
    // True: the run only shows its commands (-n -s go in front of the make
    // arguments) and the library's own text goes to standard error, so that
    // standard output holds the product alone.
    virtual bool dry() const { return true; }
    // In a dry mode: whether a piece of the library's text is shown on
    // standard error.
    virtual bool shows(const char* /*text*/) const { return true; }
    // Set when an event could not be recorded (no memory): the product
    // would be incomplete and is not written.
    bool lost_event = false;
};

// directory: where the build runs ("" where tarvo started), which holds
// compile_commands.json and is the entries' directory.
std::unique_ptr<IdeMode> make_compdb_mode(const IdeOptions& options, const std::string& directory);
std::unique_ptr<IdeMode> make_preview_mode();
std::unique_ptr<IdeMode> make_graph_mode();
std::unique_ptr<IdeMode> make_trace_mode(const std::string& file);
std::unique_ptr<IdeMode> make_targets_mode();

// The mode the options ask for (nullptr: none), with its functions and
// fields set in run_options (its target_done_fn feeds the diagnostic
// report too), for a build in directory ("" where tarvo started); the mode
// must outlive the run.
std::unique_ptr<IdeMode> start_ide_mode(const IdeOptions& options, const std::string& directory,
                                        TarvoRunOptions& run_options);

// The output_fn of a dry mode: as tarvo's own, but on standard error.
void on_dry_output(const char* text);

// The make arguments the mode puts in front of the user's.
std::vector<std::string> leading_make_arguments(const IdeMode* mode);

// A line "tarvo: TEXT" on standard error.
void print_error_line(const std::string& text);

}  // namespace tarvo_cli
