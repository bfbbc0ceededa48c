/* stream_host: a host that hears its build through the callbacks with
 * context alone, and keeps what programs write to their standard error
 * apart from the rest of the output.
 *
 * What a program writes to standard error goes to this process's standard
 * error; the build's own text and what programs write to standard output
 * go to standard output. At the end it prints how many targets ran
 * commands and how many pieces came on standard error.
 *
 *   stream_host [make arguments]
 */
#include <stdio.h>
#include <string.h>

#include <tarvo/tarvo.h>

/* The host's own state, which every callback gets as its context. */
struct build {
    int targets;
    int error_pieces;
};

/* One piece of output and the stream it comes from. The text is valid only
 * during the call; the CR of each line end is dropped. */
static void on_output(void *context, int32_t stream, const char *text)
{
    struct build *build = context;
    FILE *to = stdout;

    if (stream == TARVO_STREAM_STDERR) {
        to = stderr;
        ++build->error_pieces;
    }
    for (; *text; ++text)
        if (*text != '\r')
            putc(*text, to);
}

/* The target whose command lines are about to run. */
static void on_target_start(void *context, const char *name)
{
    struct build *build = context;

    ++build->targets;
    printf("stream_host: making %s\n", name);
}

int main(int argc, char **argv)
{
    HostCallbacks callbacks;
    TarvoRunOptions options = TARVO_RUN_OPTIONS_INIT;
    struct build build = {0, 0};
    int status;

    /* No function in the record: the variants with context take their
     * place, and programs get a standard error of their own because
     * output_stream_fn is set. */
    memset(&callbacks, 0, sizeof callbacks);
    callbacks.version = HOST_RECORD_VERSION;
    options.context = &build;
    options.output_stream_fn = on_output;
    options.target_start_fn = on_target_start;

    setvbuf(stdout, NULL, _IOLBF, 0);
    status = tarvo_run(argc, argv, &callbacks, &options);

    printf("stream_host: targets %d, pieces on standard error %d, status %d\n", build.targets,
           build.error_pieces, status);
    return status;
}
