/* embed: a minimal host of the TARVO make library.
 *
 * It runs one build with its own arguments, as a command-line make would,
 * prints the console output of the build, every diagnostic and the name of
 * every target whose commands run, and exits with the status of the build.
 *
 *   embed [make arguments]
 */
#include <stdio.h>
#include <string.h>

#include <tarvo/tarvo.h>

/* Console output arrives in pieces with CR LF line ends. A piece is valid
 * only during the call, so it is written out at once; the CR of each line
 * end is dropped. */
static void on_output(const char *text)
{
    for (; *text; ++text)
        if (*text != '\r')
            putchar(*text);
}

/* A diagnostic or a failed command. The record and its texts are the
 * library's and valid only during the call: copy what you keep. */
static void on_message(const MessageRecord *record)
{
    const char *kind = record->kind == MESSAGE_ERROR ? "error" : "command failed";
    size_t length = strlen(record->text);

    /* The three command-line errors keep their own line feed. */
    if (length > 0 && record->text[length - 1] == '\n')
        --length;
    if (record->file_name)
        printf("embed: %s in %s, line %ld: %.*s\n", kind, record->file_name,
               (long)record->line, (int)length, record->text);
    else
        printf("embed: %s: %.*s\n", kind, (int)length, record->text);
}

/* The target whose command lines are about to run. */
static void on_target(const char *name)
{
    printf("embed: making %s\n", name);
}

/* Polled after every program: a host handles its own events here. A
 * nonzero answer cancels the build, which then ends with status 1. */
static int16_t on_progress(int32_t value)
{
    (void)value;
    return 0;
}

int main(int argc, char **argv)
{
    HostCallbacks callbacks;
    int status;

    /* Every field set: unused functions are NULL, the modes 0 (the caller's
     * stack, every poll reaches progress_fn). */
    memset(&callbacks, 0, sizeof callbacks);
    callbacks.version = HOST_RECORD_VERSION;
    callbacks.progress_fn = on_progress;
    callbacks.output_fn = on_output;
    callbacks.message_fn = on_message;
    callbacks.target_fn = on_target;

    /* The output of the programs a build runs reaches on_output too; line
     * buffering keeps every line in its place when stdout is a pipe. */
    setvbuf(stdout, NULL, _IOLBF, 0);

    /* argv[0] is the program name; the library skips it. The strings must
     * stay writable until the call returns. */
    status = TARVO_ENTRY(argc, argv, &callbacks);

    printf("embed: status %d\n", status);
    return status;
}
