/* tool_host: a host that runs a program of its own in-process and cancels
 * the build when it wants to.
 *
 * It registers the tool "shout" with the tool library: a command line
 * "shout words..." then runs inside this process instead of starting a
 * program, and prints its words in capitals through the callbacks it is
 * given. "shout stop" also asks the host to stop the build, which it does
 * at the next poll.
 *
 *   tool_host [make arguments]
 */
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <tarvo/quernex.h>
#include <tarvo/tarvo.h>

static int stop_requested = 0;

static void on_output(const char *text)
{
    for (; *text; ++text)
        if (*text != '\r')
            putchar(*text);
}

/* An in-process tool is about to run: the record names its activity. */
static void on_activity(const ActivityRecord *record)
{
    printf("tool_host: %s\n", record->activity_name);
}

/* The poll after every program and tool: nonzero cancels the build. */
static int16_t on_progress(int32_t value)
{
    (void)value;
    return stop_requested ? 1 : 0;
}

/* The tool. Its words and the record are valid only during the call; it
 * reports through the record it is given, whose output_fn may write to a
 * file when the command line redirects the tool's output with ">". */
static int16_t shout(void *context, int16_t argc, char **argv, const HostCallbacks *callbacks)
{
    int16_t i;
    (void)context;
    for (i = 1; i < argc; ++i) {
        char word[64];
        size_t n;
        for (n = 0; argv[i][n] && n + 1 < sizeof word; ++n)
            word[n] = (char)toupper((unsigned char)argv[i][n]);
        word[n] = '\0';
        if (callbacks->output_fn) {
            callbacks->output_fn(word);
            callbacks->output_fn(i + 1 < argc ? " " : "\r\n");
        }
        if (strcmp(argv[i], "stop") == 0)
            stop_requested = 1;
    }
    return 0;
}

int main(int argc, char **argv)
{
    HostCallbacks callbacks;
    int status;

    /* Names compare without regard to case; 4 is the activity "Shell command". */
    if (!quernex_register_tool("shout", 4, NULL, NULL, shout, NULL))
        return 1;

    memset(&callbacks, 0, sizeof callbacks);
    callbacks.version = HOST_RECORD_VERSION;
    callbacks.progress_fn = on_progress;
    callbacks.output_fn = on_output;
    callbacks.activity_fn = on_activity;
    setvbuf(stdout, NULL, _IOLBF, 0);

    status = TARVO_ENTRY(argc, argv, &callbacks);
    printf("tool_host: status %d\n", status);
    quernex_unregister_all();
    return status;
}
