/*
 * Gathers failed targets in the run's state as they are noted, then names them on one line and
 * ends the run.
 */
#include "engine/failed_targets.h"

#include "host/end_run.h"
#include "host/instance.h"
#include "host/output.h"

namespace tarvo {

void note_failed(Target* target, int status) {
    FailedTargets& failed = run().failed_targets;
    // Taken before the duplicate check: a target noted with 0 and later with 2 still supplies 2.
    if (failed.first_status == 0 && status != 0) failed.first_status = status;
    if (target->failed) return;
    target->failed = 1;
    failed.not_made.push_back(target);
}

void end_if_targets_failed() {
    const FailedTargets& failed = run().failed_targets;
    if (failed.not_made.empty()) return;
    {
        // Printed text, not a problem: every failure was one already.
        DiagnosticText diagnostic;
        print_text("tarvo: targets not made because of errors:");
        for (const Target* target : failed.not_made) {
            print_text(" ");
            print_text(target->name());
        }
        print_text("\n");
        flush_output();
    }
    // Falls back to 1 when each failure was noted with status 0.
    end_run(failed.first_status != 0 ? failed.first_status : 1);
}

}  // namespace tarvo
