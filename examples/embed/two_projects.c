/* two_projects: a host that builds two projects at once, each in its own
 * directory and on its own thread, and keeps their output apart.
 *
 * Every callback gets its project as the context, so the host needs no
 * thread-local state; each run looks up its files from its own directory,
 * and this process's working directory is never changed. Each project's
 * output is collected apart and printed, under the project's name, once
 * both builds are over. The status is 0 when both builds succeed.
 *
 *   two_projects DIR1 DIR2 [make arguments]
 */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tarvo/tarvo.h>

/* One project: its directory, its make arguments and what its build said. */
struct project {
    const char *directory;
    int argc;
    char **argv;
    char output[4096];
    size_t length;
    int targets;
    int status;
};

/* A piece of the project's output; the CR of each line end is dropped. The
 * text is valid only during the call. */
static void on_output(void *context, int32_t stream, const char *text)
{
    struct project *project = context;

    (void)stream;
    for (; *text; ++text)
        if (*text != '\r' && project->length + 1 < sizeof project->output)
            project->output[project->length++] = *text;
    project->output[project->length] = '\0';
}

static void on_target_start(void *context, const char *name)
{
    struct project *project = context;

    (void)name;
    ++project->targets;
}

/* One build, on a thread of its own. */
static void *build(void *context)
{
    struct project *project = context;
    HostCallbacks callbacks;
    TarvoRunOptions options = TARVO_RUN_OPTIONS_INIT;

    memset(&callbacks, 0, sizeof callbacks);
    callbacks.version = HOST_RECORD_VERSION;
    options.context = project;
    options.directory = project->directory;
    options.output_stream_fn = on_output;
    options.target_start_fn = on_target_start;
    project->status = tarvo_run(project->argc, project->argv, &callbacks, &options);
    return NULL;
}

static char *copy_text(const char *text)
{
    char *copy = malloc(strlen(text) + 1);

    return copy ? strcpy(copy, text) : NULL;
}

/* The argument vector of one build: the program name, then the make
 * arguments. Each build gets its own copy, since a run may write into its
 * arguments. */
static char **arguments(const char *name, int count, char **words)
{
    char **copy = calloc((size_t)count + 2, sizeof *copy);
    int i;

    if (!copy || !(copy[0] = copy_text(name)))
        return NULL;
    for (i = 0; i < count; ++i)
        if (!(copy[1 + i] = copy_text(words[i])))
            return NULL;
    return copy;
}

int main(int argc, char **argv)
{
    static struct project projects[2];
    pthread_t threads[2];
    int i, failed = 0;

    if (argc < 3) {
        fprintf(stderr, "usage: two_projects DIR1 DIR2 [make arguments]\n");
        return 2;
    }
    for (i = 0; i < 2; ++i) {
        projects[i].directory = argv[1 + i];
        projects[i].argc = argc - 2;
        projects[i].argv = arguments(argv[0], argc - 3, argv + 3);
        if (!projects[i].argv)
            return 1;
    }
    for (i = 0; i < 2; ++i)
        if (pthread_create(&threads[i], NULL, build, &projects[i]) != 0)
            return 1;
    for (i = 0; i < 2; ++i)
        pthread_join(threads[i], NULL);
    for (i = 0; i < 2; ++i) {
        printf("== %s: targets %d, status %d\n%s", projects[i].directory, projects[i].targets,
               projects[i].status, projects[i].output);
        failed |= projects[i].status != 0;
    }
    return failed;
}
