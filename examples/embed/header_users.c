/* header_users: what an editor asks the build log while a header is being
 * edited: which targets its last build made read the header, and so will be
 * remade once it is saved, and what else each of them read.
 *
 * The log is the one tarvo keeps in the project's directory (.tarvo_log); it
 * is read as it stands, with no lock, while a build may be writing it, and
 * nothing is written. The status is 0, or 1 when there is no log to read.
 *
 *   header_users DIR HEADER
 */
#include <stdio.h>

#include <tarvo/tarvo.h>

/* One dependency a target's compiler reported, with its time now (-1: the
 * file is gone). The name is valid only during the call. */
static void print_dependency(void *context, const char *name, int64_t time_ns)
{
    (void)context;
    printf("    %s%s\n", name, time_ns < 0 ? " (missing)" : "");
}

/* One target that read the header, and all that it read. */
static void print_target(void *context, const char *target)
{
    const TarvoRunOptions *options = context;

    printf("%s\n", target);
    tarvo_recorded_dependencies(options, target, print_dependency, NULL);
}

int main(int argc, char **argv)
{
    TarvoRunOptions options = TARVO_RUN_OPTIONS_INIT;

    if (argc != 3) {
        fprintf(stderr, "usage: header_users DIR HEADER\n");
        return 2;
    }
    options.directory = argv[1];
    options.build_log = ".tarvo_log";
    if (tarvo_recording_targets(&options, argv[2], print_target, &options) != 0) {
        fprintf(stderr, "header_users: no build log in %s\n", argv[1]);
        return 1;
    }
    return 0;
}
