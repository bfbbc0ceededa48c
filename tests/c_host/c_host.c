/* A host written in plain C that links only the shipped libtarvo.so and
 * libquernex.so and sees nothing but the public headers: it proves that whole
 * builds work across the C boundary as an outside host would drive them.
 * Every callback appends to one event log, so the order of output, targets,
 * polls, messages, activities and tool calls is compared as well as the bytes.
 * Exits 0 when every scenario passes, 1 otherwise (each failure is printed). */
#define _POSIX_C_SOURCE 200809L
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "tarvo/quernex.h"
#include "tarvo/legacy.h"
#include "tarvo/tarvo.h"

/* Carried to tools unchanged: a value the library has no reason to make. */
#define FILE_PROGRESS_MODE 9

/* What a registered tool answers, and whether its run is on the library's
 * stack (its live record then holds the trampolines). */
typedef struct ToolCase {
    int status;
    /* Tells run_tool what its record should hold: SWITCHOUTPUT and STACK_MODE_SWITCHED when set,
       on_output and 0 when not. It doesn't choose the stack, so it must be set to match the
       stack_mode of the host's record. */
    int private_stack;
} ToolCase;

static char events[16384];
static size_t events_length;
static int polls_before_cancel = -1; /* the poll that answers "cancel"; -1 none */
static int failures;

/* Adds one formatted piece at events_length, over the closing NUL. The length moves on only when
   the whole piece fitted, so a piece cut short is overwritten by the next one and the size left
   can't wrap. */
static void log_event(const char *format, ...) {
    va_list args;
    va_start(args, format);
    int n = vsnprintf(events + events_length, sizeof events - events_length, format, args);
    va_end(args);
    if (n > 0 && events_length + (size_t)n < sizeof events) events_length += (size_t)n;
}

/* Consecutive pieces of output are joined into one out[...] event: where a
 * line is cut into pieces is the output buffer's business, not the host's. */
static size_t output_event_end; /* events_length right after the last out[...] */

static void on_output(const char *text) {
    /* Both counters are 0 after a reset, so the first test keeps events_length-- from wrapping on
       an empty log. Another event in between moves events_length past output_event_end, and the
       next output then opens a new out[...]. */
    int joins = events_length > 0 && events_length == output_event_end;
    if (joins) events_length--; /* reopens the last out[...] */
    log_event(joins ? "%s]" : "out[%s]", text);
    output_event_end = events_length;
}
static void on_target(const char *name) { log_event("target[%s]", name); }
static void on_file(const char *name, uint16_t value) { log_event("file[%s,%u]", name, value); }

static int16_t on_progress(int32_t value) {
    log_event("poll[%d]", (int)value);
    if (polls_before_cancel < 0) return 0;
    /* Counts down at each poll: 0 cancels at the first, 2 at the third. The decrement that cancels
       leaves -1, so later polls let the build go on. */
    return polls_before_cancel-- == 0 ? 1 : 0;
}

static void on_message(const MessageRecord *m) {
    /* file_name is null when a message has no place in a makefile, and null for %s is undefined,
       so the word is put in here. */
    log_event("message[%u,%s,%u,%s,%d,%x,%u]", m->tag, m->text, m->kind,
              m->file_name ? m->file_name : "(null)", (int)m->line, m->reserved1, m->reserved2);
}

static void on_activity(const ActivityRecord *a) {
    log_event("activity[%s,%s,%s,%u]", a->activity_name, (const char *)a->tool_info,
              a->identification && a->identification[0] ? "id" : "(no id)", a->tool_value);
}

/* A tool claimed in-process: logs what it was given and answers with the
 * status its context holds, after using the record it got. */
static int16_t run_tool(void *context, int16_t argc, char **argv, const HostCallbacks *callbacks) {
    /* This is the pointer given last to quernex_register_tool, so a scenario can change the tool's
       answer after registering it. */
    const ToolCase *tool = context;
    log_event("tool[%d", argc);
    /* Runs to argc inclusive on purpose: argv[argc] has to be null, so the event should end in
       NULL, as in tool[2,FAIL3,x,NULL]. */
    for (int i = 0; i <= argc; ++i) log_event(",%s", argv[i] ? argv[i] : "NULL");
    log_event("]");
    void (*output_fn)(const char *) = tool->private_stack ? SWITCHOUTPUT : on_output;
    uint16_t stack_mode = tool->private_stack ? STACK_MODE_SWITCHED : 0;
    /* The record is judged before anything is called through it. A mismatch becomes an event that
       no scenario expects, so the comparison in expect_run fails. */
    if (callbacks == NULL || callbacks->version != HOST_RECORD_VERSION ||
        callbacks->output_fn != output_fn || callbacks->stack_mode != stack_mode ||
        callbacks->file_progress_mode != FILE_PROGRESS_MODE)
        log_event("tool-got-another-record");
    else {
        callbacks->output_fn("tool says hi\r\n");
        if (callbacks->file_fn) callbacks->file_fn("a.c", 7);
    }
    return (int16_t)tool->status;
}

static uint16_t tool_value(void) { return 42; }

static void write_file(const char *name, const char *text) {
    FILE *f = fopen(name, "wb");
    if (!f || fputs(text, f) < 0 || fclose(f) != 0) {
        perror(name);
        exit(1);
    }
}

/* Sets the file's time to `age` seconds before now. */
static void age_file(const char *name, int age) {
    struct timeval now, times[2];
    gettimeofday(&now, NULL);
    times[0].tv_sec = times[1].tv_sec = now.tv_sec - age;
    times[0].tv_usec = times[1].tv_usec = 0;
    if (utimes(name, times) != 0) {
        perror(name);
        exit(1);
    }
}

/* Whole seconds since the last modification, or -1 when stat fails, so a result of 0 or more shows
   that the file exists. */
static long file_age(const char *name) {
    struct stat st;
    if (stat(name, &st) != 0) return -1;
    return (long)(time(NULL) - st.st_mtime);
}

static HostCallbacks full_record(void) {
    HostCallbacks record;
    memset(&record, 0, sizeof record);
    record.version = HOST_RECORD_VERSION;
    record.progress_fn = on_progress;
    record.output_fn = on_output;
    record.message_fn = on_message;
    record.target_fn = on_target;
    record.file_fn = on_file;
    record.activity_fn = on_activity;
    record.file_progress_mode = FILE_PROGRESS_MODE;
    return record;
}

/* Runs one build with the words given (NULL-terminated) and checks its status
 * and its whole event log. */
static void expect_run(const char *name, const HostCallbacks *record, const char *const *words,
                       int expected_status, const char *expected_events) {
    /* The words are copied because argv takes writable strings. There is room for the program
       name, 14 words and the closing NULL, with at most 127 characters in each string. */
    char *argv[16];
    char storage[16][128];
    int argc = 0;
    argv[argc] = strcpy(storage[argc], "c_host");
    for (++argc; *words; ++words, ++argc) argv[argc] = strcpy(storage[argc], *words);
    argv[argc] = NULL;
    events_length = 0;
    /* A value left from the last run could equal the new events_length by chance and join output
       to an event of another kind. */
    output_event_end = 0;
    events[0] = '\0';
    int status = TARVO_ENTRY(argc, argv, record);
    if (status != expected_status || strcmp(events, expected_events) != 0) {
        ++failures;
        printf("FAIL %s\n  status   %d, expected %d\n  events   %s\n  expected %s\n", name,
               status, expected_status, events, expected_events);
    } else {
        printf("ok   %s\n", name);
    }
}

static void check(const char *name, int condition) {
    if (!condition) {
        ++failures;
        printf("FAIL %s\n", name);
    }
}

static void road_files(void) {
    write_file("makefile", "prog.exe: prog.obj\n\tcp prog.obj prog.exe\n.c.obj:\n\tcp $< $@\n");
    write_file("prog.c", "int main(void) { return 0; }\n");
    write_file("prog.obj", "old object\n");
    write_file("prog.exe", "old program\n");
    /* prog.obj (300 seconds old) is older than prog.c (100), so it has to be compiled. prog.exe
       (200) is newer than prog.obj, so it is linked just because prog.obj is made again. */
    age_file("prog.obj", 300);
    age_file("prog.exe", 200);
    age_file("prog.c", 100);
}

static void road_of_one_build(void) {
    road_files();
    HostCallbacks record;
    memset(&record, 0, sizeof record);
    record.version = HOST_RECORD_VERSION;
    record.output_fn = on_output;
    record.message_fn = on_message;
    record.progress_fn = on_progress;
    const char *words[] = {"prog.exe", NULL};
    expect_run("road: prog.exe from prog.obj from prog.c", &record, words, 0,
               "out[cp prog.c prog.obj\r\n]poll[-1]out[cp prog.obj prog.exe\r\n]poll[-1]");
    check("road: the compile ran", file_age("prog.obj") < 50);
    check("road: the link ran", file_age("prog.exe") < 50);

    HostCallbacks full = full_record();
    /* Relies on the files the first build left; calling road_files before it would put them out of
       date again. */
    expect_run("road again: up to date", &full, words, 0,
               "out[Target 'prog.exe' is up to date\r\n]");

    road_files();
    expect_run("road with target_fn", &full, words, 0,
               "target[prog.obj]out[cp prog.c prog.obj\r\n]poll[-1]"
               "target[prog.exe]out[cp prog.obj prog.exe\r\n]poll[-1]");
}

static void switches(void) {
    HostCallbacks full = full_record();
    const char *no_exec[] = {"-n", "prog.exe", NULL};
    road_files();
    /* Must follow road_files, which writes a makefile of its own. The brackets show where each
       macro's value ends: $? and $** give [prog.c ] with a trailing blank, $* gives [prog]. */
    write_file("makefile", "prog.exe: prog.obj\n\tcp prog.obj prog.exe\n"
                           ".c.obj:\n\tcp $< $@ [$?][$**][$@][$*][$<]\n");
    expect_run("-n echoes with the automatic macros", &full, no_exec, 0,
               "target[prog.obj]out[cp prog.c prog.obj [prog.c ][prog.c ][prog.obj][prog][prog.c]\r\n]");
    /* Nothing ran, so prog.obj keeps its old time and prog.exe stays newer. */
    check("-n ran nothing", file_age("prog.obj") >= 299);

    const char *question[] = {"-q", "prog.exe", NULL};
    expect_run("-q out of date", &full, question, 1, "target[prog.obj]");
    const char *question_done[] = {"-q", "prog.c", NULL};
    expect_run("-q up to date", &full, question_done, 0, "");

    const char *debug[] = {"-d", "-n", "prog.exe", NULL};
    /* With prog.exe gone the link is due even though -n leaves prog.obj old, so the log shows two
       reasons that -d can give: an older file and a missing one. */
    unlink("prog.exe");
    expect_run("-d", &full, debug, 0,
               "out[file 'prog.obj' is older than 'prog.c'\r\n]target[prog.obj]"
               "out[cp prog.c prog.obj [prog.c ][prog.c ][prog.obj][prog][prog.c]\r\n"
               "File 'prog.exe' doesn't exist\r\n]target[prog.exe]out[cp prog.obj prog.exe\r\n]");

    /* Brings back prog.exe and the makefile without the bracketed macros. Touching prog.obj makes
       it newer than prog.exe, so both are touched, in that order. */
    road_files();
    const char *touch[] = {"-t", "prog.exe", NULL};
    expect_run("-t", &full, touch, 0, "out[touch('prog.obj')\r\ntouch('prog.exe')\r\n]");
    check("-t touched prog.obj", file_age("prog.obj") < 50);
    check("-t touched prog.exe", file_age("prog.exe") < 50);
}

static void program_output_and_diagnostics(void) {
    HostCallbacks record = full_record();
    const char *words[] = {NULL};
    /* The makefile holds backslash and n as two characters, which the echo shows as they are and
       the printf program turns into line feeds. Those reach the host as CR LF. */
    write_file("makefile", "all:\n\tprintf one\\ntwo\\n\n");
    expect_run("a separate program's output", &record, words, 0,
               "target[all]out[printf one\\ntwo\\n\r\none\r\ntwo\r\n]poll[-1]");

    write_file("makefile", "X = 1\nbogus\n");
    expect_run("a makefile error", &record, words, 1,
               "message[1,unrecognized target 'bogus',2,makefile,2,ffff,0]"
               "out[Error on line 2: unrecognized target 'bogus'\r\n]");

    write_file("makefile", "all:\n\tno-such-program-here x\n");
    expect_run("a program that cannot start", &record, words, 1,
               "target[all]out[no-such-program-here x\r\n]poll[-1]"
               "message[1,no-such-program-here --- errorlevel 1,0,(null),-1,ffff,0]"
               "out[no-such-program-here --- errorlevel 1\r\n]");
}

static void failing_and_cancelled(void) {
    static ToolCase status_3 = {3, 0}, status_256 = {256, 0}, status_0 = {0, 0};
    quernex_register_tool("fail3", 0, "c", NULL, run_tool, &status_3);
    quernex_register_tool("fail256", 0, "c", NULL, run_tool, &status_256);
    quernex_register_tool("pass", 0, "c", NULL, run_tool, &status_0);
    HostCallbacks record = full_record();
    record.activity_fn = NULL;

    /* Tools are found whatever the case of the name: Fail3 reaches fail3, with FAIL3 as argv[0].
       The second command must not run after the failure. */
    write_file("makefile", "all:\n\tFail3 x\n\tpass never\n");
    const char *words[] = {NULL};
    expect_run("failing command", &record, words, 3,
               "target[all]out[Fail3 x\r\n]tool[2,FAIL3,x,NULL]out[tool says hi\r\n]file[a.c,7]poll[-1]"
               "message[1,Fail3 --- errorlevel 3,0,(null),-1,ffff,0]out[Fail3 --- errorlevel 3\r\n]");

    /* The @ leaves out the echo. The message keeps 256 but the build returns 255: a process's exit
       status keeps the low byte, where 256 would become 0 and look like success. */
    write_file("makefile", "all:\n\t@fail256\n");
    expect_run("failing command, status 256", &record, words, 255,
               "target[all]tool[1,FAIL256,NULL]out[tool says hi\r\n]file[a.c,7]poll[-1]"
               "message[1,fail256 --- errorlevel 256,0,(null),-1,ffff,0]"
               "out[fail256 --- errorlevel 256\r\n]");

    write_file("makefile", "all:\n\tpass 1\n\tpass 2\n");
    /* Cancels at the first poll, which comes after "pass 1" has finished. "pass 2" must not start,
       and the status is 1 with no message. */
    polls_before_cancel = 0;
    expect_run("cancelled from progress_fn", &record, words, 1,
               "target[all]out[pass 1\r\n]tool[2,PASS,1,NULL]out[tool says hi\r\n]file[a.c,7]poll[-1]");
    polls_before_cancel = -1;
    quernex_unregister_all();
}

static void in_process_tool(void) {
    static ToolCase status_0 = {0, 0};
    check("register", quernex_register_tool("mytool", 1, "info", tool_value, run_tool, &status_0) == 1);
    /* The echo keeps the tab and blank between the words, while the tool gets them split. cp isn't
       registered, so it runs as a separate program and raises no activity event. */
    write_file("makefile", "all:\n\tMyTool a.c\t -x\n\tcp makefile copy.txt\n");
    HostCallbacks record = full_record();
    const char *words[] = {NULL};
    static const char expected[] =
        "target[all]out[MyTool a.c\t -x\r\n]activity[Linking,info,id,42]"
        "tool[3,MYTOOL,a.c,-x,NULL]out[tool says hi\r\n]file[a.c,7]poll[-1]"
        "out[cp makefile copy.txt\r\n]poll[-1]";
    expect_run("in-process tool", &record, words, 0, expected);

    /* The same build on the library's stack: the tool gets the live record
     * with the trampolines, and everything still reaches the host in order. */
    unlink("copy.txt");
    /* Goes together with private_stack below; with just one of the two set, run_tool would find a
       record other than the one it expects. */
    record.stack_mode = STACK_MODE_PRIVATE;
    status_0.private_stack = 1;
    expect_run("in-process tool on the private stack", &record, words, 0, expected);
    check("the separate program ran from the private stack", file_age("copy.txt") >= 0);
    unlink("copy.txt");
    quernex_unregister_all();
}

/* A target_fn that starts a build of its own, once, before the outer run's
 * commands go on. */
static int inner_status = -1;
static void on_target_nesting(const char *name) {
    log_event("target[%s]", name);
    /* -1 means that no inner build has finished yet. The inner record has the plain on_target, so
       the inner build can't come back here and start another. */
    if (inner_status != -1) return;
    char program[] = "inner", f[] = "-f", file[] = "inner.mak";
    char *argv[] = {program, f, file, NULL};
    HostCallbacks record = full_record();
    record.activity_fn = NULL;
    record.stack_mode = STACK_MODE_PRIVATE;
    log_event("{");
    inner_status = TARVO_ENTRY(3, argv, &record);
    log_event("}");
}

static void nested_build(void) {
    /* inner keeps private_stack at 1 because on_target_nesting asks for the private stack in both
       rounds; outer follows mode. */
    static ToolCase outer = {0, 0}, inner = {0, 1};
    quernex_register_tool("outer", 0, "c", NULL, run_tool, &outer);
    quernex_register_tool("inner", 0, "c", NULL, run_tool, &inner);
    write_file("makefile", "all:\n\touter x\n");
    write_file("inner.mak", "inner:\n\tinner y\n");
    for (int mode = 0; mode < 2; ++mode) {
        HostCallbacks record = full_record();
        record.activity_fn = NULL;
        record.target_fn = on_target_nesting;
        record.stack_mode = mode ? STACK_MODE_PRIVATE : 0;
        outer.private_stack = mode;
        inner_status = -1;
        const char *words[] = {NULL};
        expect_run(mode ? "a build inside target_fn, both on the private stack"
                        : "a build inside target_fn, the inner one on the private stack",
                   &record, words, 0,
                   "target[all]{target[inner]out[inner y\r\n]tool[2,INNER,y,NULL]"
                   "out[tool says hi\r\n]file[a.c,7]poll[-1]}"
                   "out[outer x\r\n]tool[2,OUTER,x,NULL]out[tool says hi\r\n]file[a.c,7]poll[-1]");
        check("the inner build's status", inner_status == 0);
    }
    /* The list of leftovers in main doesn't name this file, and the rmdir there needs an empty
       directory. */
    unlink("inner.mak");
    quernex_unregister_all();
}

static void refused_records(void) {
    write_file("makefile", "all:\n\tpass\n");
    HostCallbacks record = full_record();
    record.version = HOST_RECORD_VERSION + 1;
    const char *words[] = {NULL};
    /* The refusal is the one thing that goes to the process's standard error. */
    fflush(stderr);
    int saved_stderr = dup(2);
    FILE *captured = tmpfile();
    if (saved_stderr < 0 || !captured || dup2(fileno(captured), 2) < 0) {
        perror("stderr");
        exit(1);
    }
    expect_run("wrong record version", &record, words, 1, "");
    char name[] = "c_host";
    char *argv[] = {name, NULL};
    check("NULL record is refused", TARVO_ENTRY(1, argv, NULL) == 1);
    /* Flushed before the descriptor is put back, or text still buffered would go to the real
       standard error and be absent from the file. */
    fflush(stderr);
    dup2(saved_stderr, 2);
    close(saved_stderr);
    static const char refusal[] = "Version Control: Fatal Error: IDE Using Improper Version of VANTORI\n";
    for (int i = 0; i < 2; ++i) {
        char line[256] = "";
        /* captured shares its offset with the descriptor that was written to, so it stands at the
           end of the text. Rewinding just once lets the second pass read the second refusal. */
        if (i == 0) rewind(captured);
        if (!fgets(line, sizeof line, captured)) line[0] = '\0';
        check("refused records: one refusal line each on standard error", strcmp(line, refusal) == 0);
    }
    fclose(captured);
}

int main(void) {
    /* A writable array, since mkdtemp puts the real name over the X's. The scenarios use relative
       names, so the chdir keeps their files in there. */
    char dir[] = "/tmp/tarvo-c-host-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) {
        perror("mkdtemp");
        return 1;
    }
    check("library version", TARVO_VERSION() == 0 && VANTORI_VERSION() == 3 && WEP(5) == 1);
    road_of_one_build();
    switches();
    program_output_and_diagnostics();
    failing_and_cancelled();
    in_process_tool();
    nested_build();
    refused_records();
    const char *files[] = {"makefile", "prog.c", "prog.obj", "prog.exe"};
    for (size_t i = 0; i < sizeof files / sizeof *files; ++i) unlink(files[i]);
    rmdir(dir);
    printf("%s\n", failures ? "FAILED" : "PASSED");
    return failures ? 1 : 0;
}
