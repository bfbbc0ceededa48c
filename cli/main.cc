// tarvo: the command-line host of the TARVO make library. It takes its own
// options (-j, -k and -C anywhere, the others from the front of the command
// line) and hands every other argument to tarvo_run unchanged, with argv[0]
// as the program name; it exits with the status of the run, or by the
// signal that cancelled it.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "console_output.h"
#include "diagnostic_report.h"
#include "directory_option.h"
#include "help.h"
#include "host_options.h"
#include "ide_modes.h"
#include "interrupt.h"
#include "jobserver_option.h"
#include "make_switch.h"
#include "status_line.h"
#include "terminals.h"
#include "tarvo/tarvo.h"

namespace {

HostCallbacks host_callbacks(const tarvo_cli::HostOptions& options) {
    HostCallbacks callbacks{};
    callbacks.version = HOST_RECORD_VERSION;
    callbacks.output_fn = tarvo_cli::on_output;
    if (options.private_stack) callbacks.stack_mode = STACK_MODE_PRIVATE;
    return callbacks;
}

TarvoRunOptions run_options(const tarvo_cli::HostOptions& options) {
    TarvoRunOptions run = TARVO_RUN_OPTIONS_INIT;
    run.jobs = options.jobs;
    run.keep_going = options.keep_going ? 1 : 0;
    run.directory = options.directory.empty() ? nullptr : options.directory.c_str();
    run.build_log = options.no_build_log ? nullptr : options.build_log.c_str();
    // Diagnostics go to standard error in tarvo's own form, not as the
    // library prints them (diagnostic_report.h).
    run.diagnostic_output_fn = tarvo_cli::on_diagnostic_piece;
    run.problem_fn = tarvo_cli::on_problem;
    return run;
}

// GNU make's lines around a build in another directory, both made before
// the build, which may remove the directory: none under -s, nor where
// standard output holds a product of the run.
struct DirectoryLines {
    std::string entering;
    std::string leaving;
};

DirectoryLines directory_lines(const std::string& directory, const tarvo_cli::IdeMode* mode, int argc,
                               char** argv) {
    bool silent = tarvo_cli::silent_build(argc, argv, std::getenv("MAKEFLAGS"), std::getenv("MAKELEVEL"));
    if (directory.empty() || (mode && mode->dry()) || silent) return {};
    return {tarvo_cli::directory_line(directory, true), tarvo_cli::directory_line(directory, false)};
}

int run_build(int argc, char** argv, const tarvo_cli::HostOptions& options, tarvo_cli::CallingPool calling) {
    // argv[0], then the make arguments; the strings stay the process's own,
    // writable as the library requires.
    const std::string& directory = options.directory;
    int jobs = options.jobs;
    TarvoRunOptions run = run_options(options);
    std::unique_ptr<tarvo_cli::IdeMode> mode = tarvo_cli::start_ide_mode(options.ide, directory, run);
    std::string refusal;
    if (mode && !mode->ready(refusal)) {
        tarvo_cli::print_error_line(refusal);
        return 1;
    }
    std::vector<char*> arguments{argv[0]};
    std::vector<std::string> leading = tarvo_cli::leading_make_arguments(mode.get());
    for (std::string& word : leading) arguments.push_back(word.data());
    for (int i = options.first_make_argument; i < argc; ++i) arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    int count = static_cast<int>(arguments.size() - 1);
    bool serial = (mode && mode->dry()) ||
                  tarvo_cli::serial_build(count, arguments.data(), std::getenv("MAKEFLAGS"), std::getenv("MAKELEVEL"));
    run.jobserver = tarvo_cli::choose_jobserver(options, calling, serial);

    HostCallbacks callbacks = host_callbacks(options);
    if (mode && mode->dry()) callbacks.output_fn = tarvo_cli::on_dry_output;
    // Programs' standard error to tarvo's; under --json that holds JSON lines
    // alone, so the programs' two streams stay together on standard output.
    else if (!options.json) run.output_stream_fn = tarvo_cli::on_output_stream;
    bool status_line = !mode && tarvo_cli::status_line_wanted(jobs, options.json,
                                                              static_cast<int>(arguments.size() - 1), arguments.data());
    if (status_line) {
        callbacks.output_fn = tarvo_cli::status_output;
        if (run.output_stream_fn) run.output_stream_fn = tarvo_cli::status_output_stream;
        callbacks.target_fn = tarvo_cli::status_target;
        // The running targets' seconds move on between their programs' ends.
        callbacks.progress_fn = tarvo_cli::status_poll;
        run.poll_interval_ms = 500;
    }
    tarvo_cli::use_diagnostic_report(options.json, directory);
    tarvo_cli::choose_escapes();
    // Before the run, which takes the process's environment as it starts.
    tarvo_cli::name_terminals();
    run.cancel = tarvo_cli::install_interrupt_handler();
    DirectoryLines lines = directory_lines(directory, mode.get(), static_cast<int>(arguments.size() - 1),
                                           arguments.data());
    tarvo_cli::write_all(1, lines.entering.data(), lines.entering.size());
    int status = tarvo_run(static_cast<int>(arguments.size() - 1), arguments.data(), &callbacks, &run);
    if (status_line) tarvo_cli::finish_status_line();
    tarvo_cli::finish_output();
    tarvo_cli::diagnostic_report().write_pending();
    if (mode) status = mode->finish(status);
    tarvo_cli::write_all(1, lines.leaving.data(), lines.leaving.size());
    tarvo_cli::end_by_caught_signal();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // First: the calling make's descriptors, before anything opened could
    // take the numbers of those it closed.
    tarvo_cli::CallingPool calling = tarvo_cli::look_at_calling_pool(std::getenv("MAKEFLAGS"));
    static char default_name[] = "tarvo";
    if (argc < 1) {
        static char* fallback[] = {default_name, nullptr};
        argc = 1;
        argv = fallback;
    }
    std::vector<char*> all(argv, argv + argc);
    tarvo_cli::HostOptions options;
    tarvo_cli::take_anywhere_options(all, options);
    if (!options.error.empty()) {
        std::string line = "tarvo: " + options.error + "\n";
        tarvo_cli::write_error(line.data(), line.size());
        return 1;
    }
    argc = static_cast<int>(all.size());
    all.push_back(nullptr);
    argv = all.data();
    tarvo_cli::read_front_options(argc, argv, options);
    if (!options.error.empty()) {
        std::string line = "tarvo: " + options.error + " (tarvo --help lists the options)\n";
        tarvo_cli::write_error(line.data(), line.size());
        return 1;
    }
    if (options.help) {
        tarvo_cli::print_help();
        return tarvo_cli::checked_status(0);
    }
    if (options.version) {
        tarvo_cli::print_version();
        return tarvo_cli::checked_status(0);
    }
    return tarvo_cli::checked_status(run_build(argc, argv, options, calling));
}
