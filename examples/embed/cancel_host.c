/* cancel_host: a host that runs its build on a thread of its own and stops
 * it from its user interface thread, as an IDE's "Stop" button would.
 *
 * The build runs with the make arguments given; the interface thread (here
 * the main thread, which stands in for an event loop) asks it to stop when
 * a line arrives on standard input, or at its end. The build stops at
 * once: its programs are asked to end, and the call returns 1 once they
 * have.
 *
 *   cancel_host [make arguments] < commands
 */
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include <tarvo/tarvo.h>

struct build {
    int argc;
    char **argv;
    TarvoCancel *cancel;
    int status;
};

static void on_output(const char *text)
{
    for (; *text; ++text)
        if (*text != '\r')
            putchar(*text);
}

/* The build thread: everything the run calls back comes on it. */
static void *run_build(void *context)
{
    struct build *build = context;
    HostCallbacks callbacks;
    TarvoRunOptions options;

    memset(&callbacks, 0, sizeof callbacks);
    callbacks.version = HOST_RECORD_VERSION;
    callbacks.output_fn = on_output;
    tarvo_run_options_init(&options);
    options.jobs = 4;
    options.cancel = build->cancel;
    build->status = tarvo_run(build->argc, build->argv, &callbacks, &options);
    return NULL;
}

int main(int argc, char **argv)
{
    struct build build = {argc, argv, NULL, 0};
    pthread_t thread;
    char line[256];

    setvbuf(stdout, NULL, _IOLBF, 0);
    /* One object for the build; it must outlive the call that uses it. */
    build.cancel = tarvo_cancel_new();
    if (!build.cancel || pthread_create(&thread, NULL, run_build, &build) != 0)
        return 1;

    /* The "Stop" button: safe from any thread, at any time. A build that
     * ended first is not affected. */
    if (!fgets(line, sizeof line, stdin) || line[0] != '\0')
        tarvo_cancel_request(build.cancel);

    pthread_join(thread, NULL);
    tarvo_cancel_free(build.cancel);
    printf("cancel_host: status %d\n", build.status);
    return build.status;
}
