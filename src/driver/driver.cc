#include "driver/driver.h"

#include "driver/arguments.h"
#include "driver/diagnostics.h"
#include "driver/makeflags.h"
#include "driver/rule_listing.h"
#include "driver/target_record.h"
#include "engine/failed_targets.h"
#include "engine/inference.h"
#include "engine/job_slots.h"
#include "engine/make_target.h"
#include "engine/scheduler.h"
#include "engine/target_log.h"
#include "engine/time_prefetch.h"
#include "engine/why_report.h"
#include "exec/program_stopper.h"
#include "host/end_run.h"
#include "host/host_record.h"
#include "host/instance.h"
#include "host/output.h"
#include "host/run_directory.h"
#include "makefile/reader.h"

namespace tarvo {

static void define_predefined_macros() {
    // Each stands for its own reference, so reading leaves it in place for
    // the second expansion when the target's commands run.
    static const char* const NAMES[][2] = {{"**", "$**"}, {"?", "$?"}, {"*", "$*"},
                                           {"$", "$$"},   {"@", "$@"}, {"<", "$<"}};
    for (const auto& m : NAMES) define_macro(m[0], m[1], false);
}

static void make_goals() {
    Instance& r = run();
    if (int jobs = open_job_pool(job_count()); jobs > 1) {
        make_goals_in_parallel(jobs);
        return;
    }
    // Nothing runs while the serial walk looks a time up.
    r.prefetch.allow_resuming();
    for (DependencyNode* n = r.db.goal_list.head; n; n = n->next) {
        Target* goal = n->target;
        if (goal == r.db.default_target) continue;
        if (make_target(goal) == 0 && !r.options.question)
            print_out("Target '%s' is up to date\n", goal->name());
    }
}

int run_driver(int argc, char** argv) {
    // First: the other checks would judge a record the run does not take.
    check_host_records();
    check_job_count();
    check_jobserver();
    check_poll_interval();
    open_run_directory();
    if (cancel_requested()) end_run(1);
    run().options.keep_going = run().run_options.keep_going != 0;
    SkippedWords gnu_words = handle_makeflags();
    if (expand_response_files(&argc, &argv) != 0) command_error("can't expand response file\n");
    for (int i = 1; i < argc; ++i) handle_argument(argv[i]);
    report_skipped_makeflags(gnu_words);
    define_predefined_macros();
    run().reader.keep_rule_targets = run().run_options.rule_fn != nullptr;
    read_makefile(run().options.makefile_name, nullptr);
    if (run().reader.recorder) {
        record_targets();
        return 0;
    }
    if (run().run_options.rule_fn) {
        open_target_log();
        report_rules();
        return 0;
    }
    // From here the targets are known; inference already finds most of its
    // sources' times read ahead, and the log is read while they are.
    run().prefetch.start(run().db, run().run_options.stat_threads, run().directory.fd());
    open_target_log();
    run().exec.before_carrying_out = before_carrying_out;
    resolve_inference_rules();
    if (const char* target = run().run_options.why) {
        report_why(target);
        return 0;
    }
    make_goals();
    end_if_targets_failed();
    const Options& o = run().options;
    return o.question ? o.question_status : 0;
}

}  // namespace tarvo
