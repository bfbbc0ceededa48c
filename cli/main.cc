// tarvo: the command-line host of the TARVO make library. It takes its own
// options from the front of the command line and hands every other argument
// to TARVO_ENTRY unchanged, with argv[0] as the program name; it exits with
// the status of the run.
#include <string>
#include <vector>

#include "console_output.h"
#include "help.h"
#include "host_options.h"
#include "interrupt.h"
#include "jobs_option.h"
#include "status_line.h"
#include "json_message.h"
#include "tarvo/tarvo.h"

namespace {

int run_build(int argc, char** argv, const tarvo_cli::HostOptions& options, int jobs) {
    // argv[0], then the make arguments; the strings stay the process's own,
    // writable as the library requires.
    std::vector<char*> arguments{argv[0]};
    for (int i = options.first_make_argument; i < argc; ++i) arguments.push_back(argv[i]);
    arguments.push_back(nullptr);

    HostCallbacks callbacks{};
    callbacks.version = HOST_RECORD_VERSION;
    callbacks.output_fn = tarvo_cli::print_piece;
    callbacks.progress_fn = tarvo_cli::answer_poll;
    if (options.json) callbacks.message_fn = tarvo_cli::print_message_json;
    if (options.private_stack) callbacks.stack_mode = STACK_MODE_PRIVATE;
    callbacks.poll_mode = 0;  // every poll, so Ctrl-C is seen after the next program
    bool status_line = tarvo_cli::status_line_wanted(jobs, options.json, static_cast<int>(arguments.size() - 1),
                                                     arguments.data());
    if (status_line) {
        callbacks.output_fn = tarvo_cli::status_output;
        callbacks.target_fn = tarvo_cli::status_target;
    }

    tarvo_cli::install_interrupt_handler();
    TarvoRunOptions run_options = TARVO_RUN_OPTIONS_INIT;
    run_options.jobs = jobs;
    int status = tarvo_run(static_cast<int>(arguments.size() - 1), arguments.data(), &callbacks, &run_options);
    if (status_line) tarvo_cli::finish_status_line();
    tarvo_cli::finish_output();
    if (tarvo_cli::run_was_interrupted()) {
        static const char line[] = "tarvo: interrupted\n";
        tarvo_cli::write_all(2, line, sizeof line - 1);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    static char default_name[] = "tarvo";
    if (argc < 1) {
        static char* fallback[] = {default_name, nullptr};
        argc = 1;
        argv = fallback;
    }
    std::vector<char*> all(argv, argv + argc);
    tarvo_cli::JobsOption jobs = tarvo_cli::take_jobs_option(all);
    if (!jobs.error.empty()) {
        std::string line = "tarvo: " + jobs.error + "\n";
        tarvo_cli::write_all(2, line.data(), line.size());
        return 1;
    }
    argc = static_cast<int>(all.size());
    all.push_back(nullptr);
    argv = all.data();
    tarvo_cli::HostOptions options = tarvo_cli::parse_host_options(argc, argv);
    if (!options.error.empty()) {
        std::string line = "tarvo: " + options.error + " (tarvo --help lists the options)\n";
        tarvo_cli::write_all(2, line.data(), line.size());
        return 1;
    }
    if (options.help) {
        tarvo_cli::print_help(argv[0]);
        return 0;
    }
    if (options.version) {
        tarvo_cli::print_version();
        return 0;
    }
    return run_build(argc, argv, options, jobs.jobs);
}
