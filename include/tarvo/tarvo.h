/*
 * TARVO: a make engine for hosts that load it as a shared library.
 *
 * A host calls TARVO_ENTRY once per build with a make-style argument vector
 * and a HostCallbacks record. Everything the run prints, every diagnostic and
 * every target it makes reach the host through the callbacks.
 */
#ifndef TARVO_TARVO_H
#define TARVO_TARVO_H

#include <stdint.h>

#include "tarvo/export.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HOST_RECORD_VERSION     2
#define STACK_MODE_PRIVATE      1
#define STACK_MODE_SWITCHED     2
#define POLL_EVERY_FOURTH       1
#define MESSAGE_COMMAND_FAILED  0
#define MESSAGE_ERROR           2

/* One diagnostic or failed command, handed to message_fn.
 * The record and every text it points to are owned by the library and are
 * valid only during the call of message_fn.
 *
 * While a makefile is read, file_name and line give the file being read and
 * the line in that file: inside an included makefile, its name as the
 * include line writes it and its own line number (an include that cannot be
 * opened is reported at the including file's line). The printed prefix is
 * then "Error on line %d of '%s': "; for the main makefile it stays
 * "Error on line %d: ". Earlier versions named the main makefile with the
 * include line's number plus the line's position, a place that might not
 * exist. */
typedef struct MessageRecord {
    uint16_t    tag;        /* always 1 */
    const char *text;       /* the message without any printed prefix */
    uint16_t    kind;       /* MESSAGE_ERROR or MESSAGE_COMMAND_FAILED */
    const char *file_name;  /* the makefile being read, else NULL */
    int32_t     line;       /* its own line number while a makefile is read, else -1 */
    uint16_t    reserved1;  /* always 0xFFFF */
    uint16_t    reserved2;  /* always 0 */
} MessageRecord;

/* One in-process tool about to run, handed to activity_fn.
 * The record and its texts are owned by the library and valid only during the
 * call; tool_info is the tool library's own pointer, passed on unchanged. */
typedef struct ActivityRecord {
    const char *activity_name;
    const void *tool_info;
    const char *identification;
    uint16_t    tool_value;
} ActivityRecord;

/* The host's functions and modes. Every function pointer may be NULL, which
 * makes its notification a no-op. The record is copied when the run starts:
 * later changes by the host have no effect on that run.
 *
 * Callbacks must return normally: they must not throw, longjmp out of the
 * call, or end the thread. A callback may start a build of its own on the
 * same thread; the outer run goes on unharmed afterwards. */
typedef struct HostCallbacks {
    uint16_t version;                           /* must be HOST_RECORD_VERSION */
    /* Poll: the library passes -1; a nonzero result cancels the run (status 1). */
    int16_t (*progress_fn)(int32_t value);
    /* One piece of console output, CR LF line ends. The text is owned by the
     * library and valid only during the call. */
    void    (*output_fn)(const char *text);
    void    (*message_fn)(const MessageRecord *record);
    /* The target whose command lines are about to run. Valid only during the call. */
    void    (*target_fn)(const char *name);
    /* Never called by the library itself; tools may call it through the record. */
    void    (*file_fn)(const char *name, uint16_t value);
    void    (*activity_fn)(const ActivityRecord *record);
    /* STACK_MODE_PRIVATE (1): the engine runs on the library's own stack while
     * every callback runs on the host's; the live record then reads
     * STACK_MODE_SWITCHED and holds the SWITCH* trampolines in place of the
     * non-NULL functions (and of those whose variant in TarvoRunOptions is
     * set, as in any run). In-process tools run on the library's stack too
     * (8 MiB are reserved; pages are committed only as they are used), and the
     * record they get reaches the host on its own stack; separate programs are
     * started and waited for on the host's stack. Any other value, 2 included,
     * keeps the run on the caller's stack with the value unchanged. */
    uint16_t stack_mode;
    /* 0: every poll reaches progress_fn; 2: none does; any other value
     * (POLL_EVERY_FOURTH): every fourth poll of the run does. */
    uint16_t poll_mode;
    /* Carried to in-process tools unchanged; the library takes no action on it. */
    uint16_t file_progress_mode;
} HostCallbacks;

/* Always 0. */
TARVO_API uint16_t TARVO_VERSION(void);

/* Runs one build and returns its exit status: 0 success; 1 for every
 * diagnostic, a missing program, a cancellation, a refused record or, under
 * -q, work that would have been done; otherwise a failed command's status
 * (255 when its low eight bits are zero).
 *
 * argv holds argc entries, argv[0] being the program name. The host keeps
 * ownership of argv and its strings, which must stay valid and writable until
 * the call returns: the run keeps pointers into them and overwrites the '='
 * of a macro=text argument with a terminator. callbacks is read at the start
 * and not kept. A record whose version is not HOST_RECORD_VERSION, or a NULL
 * record, is refused with status 1 and a line on the process's standard
 * error. Many threads may run builds at the same time; each sees only its own. */
TARVO_API int      TARVO_ENTRY(int argc, char **argv, const HostCallbacks *callbacks);

/* Trampolines: each calls the host function of the same role of the calling
 * thread's innermost run on the host's own stack and returns its result; where
 * that run's TarvoRunOptions set the role's variant with context, the variant
 * (SWITCHOUTPUT's text then comes as TARVO_STREAM_STDOUT). A thread with no
 * run gets no call (and a progress answer of 0). Pointers are passed on
 * unchanged and are valid only during the call. */
TARVO_API int16_t  SWITCHPROGRESS(int32_t value);
TARVO_API void     SWITCHACTIVITY(const ActivityRecord *record);
TARVO_API void     SWITCHOUTPUT(const char *text);
TARVO_API void     SWITCHMESSAGE(const MessageRecord *record);
TARVO_API void     SWITCHTARGET(const char *name);
TARVO_API void     SWITCHFILE(const char *name, uint16_t value);

/* The version of the package this library belongs to, such as "1.1.0".
 * The string is static and lives as long as the library is loaded. */
TARVO_API const char *tarvo_version(void);

/* ---- The extended run interface ---------------------------------------
 *
 * tarvo_run is TARVO_ENTRY with a TarvoRunOptions record beside the
 * callbacks. The record grows at its end: its first field is the size of the
 * record as the host's header declares it, and the library reads only the
 * fields that lie inside that size, taking every other one as 0. Zero is the
 * default of every field, so a host fills the record with
 * TARVO_RUN_OPTIONS_INIT or tarvo_run_options_init() and sets only the
 * fields it wants.
 *
 * A record longer than the library knows (a host built against a newer
 * header) is taken only when every byte past the fields it knows is 0;
 * otherwise the run ends with status 1 before anything is read, with the
 * diagnostic "the run options hold N bytes, this library knows M", so that
 * no field the host set is ignored without a word. tarvo_run_options_size()
 * gives the size the library knows.
 *
 * Every event record below starts with its own size field for the same
 * reason, and is owned by the library, valid only during the call, on the
 * thread that called tarvo_run and on the host's stack, like the
 * HostCallbacks functions. Every text it points to is valid only during the
 * call. Event functions must return normally, as the callbacks must. */

#define TARVO_JOBS_ALL_CORES (-1)

/* TarvoRunOptions.jobserver */
#define TARVO_JOBSERVER_CLIENT  1  /* take job slots from the calling make's pool */
#define TARVO_JOBSERVER_PIPE    2  /* serve a pool to the run's programs: a pipe */
#define TARVO_JOBSERVER_FIFO    3  /* the same through a FIFO, by its path */

/* TarvoVisitEvent.reason */
#define TARVO_REASON_UP_TO_DATE       0  /* nothing is made */
#define TARVO_REASON_MISSING          1  /* the target's file does not exist */
#define TARVO_REASON_NEWER            2  /* dependencies are newer: newer is the $? list */
#define TARVO_REASON_NO_DEPENDENCIES  3  /* no dependencies: its commands run on every visit */
#define TARVO_REASON_DEFAULT          4  /* lent the commands of .DEFAULT */
#define TARVO_REASON_ALWAYS_MAKE      5  /* always_make: every target with commands is made */
/* Reasons of the build log (build_log): the target is up to date by the
 * makefile's own rules, and its record says otherwise. */
#define TARVO_REASON_RECORDED_NEWER    6  /* a dependency its compiler reported (recorded) is
                                             newer than the target, or gone */
#define TARVO_REASON_COMMANDS_CHANGED  7  /* its commands expand to other lines than last time */
#define TARVO_REASON_LAST_RUN_FAILED   8  /* its last commands failed, or began and never ended */
#define TARVO_REASON_FILE_CHANGED      9  /* its file is not the one its commands left */

/* TarvoCommandEvent.how */
#define TARVO_RAN_PROGRAM      0  /* a separate program */
#define TARVO_RAN_INTERPRETER  1  /* a line for the command interpreter */
#define TARVO_RAN_TOOL         2  /* an in-process tool */
#define TARVO_RAN_BUILTIN      3  /* the engine's own del or set */

/* TarvoCommandEvent.phase */
#define TARVO_COMMAND_STARTED   0
#define TARVO_COMMAND_FINISHED  1

/* A target's visit is decided. */
typedef struct TarvoVisitEvent {
    uint32_t    size;         /* sizeof(TarvoVisitEvent) of the library */
    const char *target;       /* the target's name */
    int32_t     made;         /* 1: its commands run (or would run); 0: up to date */
    int32_t     reason;       /* a TARVO_REASON_ value */
    const char *newer;        /* the $? list (each name followed by one blank) for
                                 TARVO_REASON_MISSING, _NEWER and _ALWAYS_MAKE, else "" */
    const char *rule_file;    /* the makefile (as written) of the rule line that gave the
                                 commands, or of the inference rule; NULL when none did */
    int32_t     rule_line;    /* that line, its file's own number; -1 when none */
    int32_t     carried_out;  /* 0 under -n, -q and -t, where nothing is carried out */
    const char *dependencies; /* the $** list: every dependency after inference, in
                                 order, each followed by one blank; "" when none */
    const char *source;       /* $< when the commands come from an inference rule (its
                                 source is then among the dependencies), else NULL */
    int32_t     first_visit;  /* 1 on the target's first visit of the run, 0 on a later
                                 one (a target reached on several paths is visited on each) */
    const char *recorded;     /* TARVO_REASON_RECORDED_NEWER: the recorded dependency that
                                 is newer or gone; else NULL */
} TarvoVisitEvent;

/* A command line starts or has finished. */
typedef struct TarvoCommandEvent {
    uint32_t    size;         /* sizeof(TarvoCommandEvent) of the library */
    int32_t     phase;        /* TARVO_COMMAND_STARTED or TARVO_COMMAND_FINISHED */
    const char *target;       /* the target whose command this is */
    const char *command;      /* the command line after expansion, without its prefixes */
    const char *file;         /* the makefile (as written) the command line is in */
    int32_t     line;         /* its line there (a continued line: its first physical line) */
    int32_t     how;          /* a TARVO_RAN_ value */
    int32_t     status;       /* finished: the exit status; started: 0 */
    int64_t     wall_ns;      /* finished: the wall time in nanoseconds; started: 0 */
    int32_t     carried_out;  /* 0 under -n, -q and -t */
    int32_t     slot;         /* the job slot it runs in, 0 .. jobs-1 (0 in a serial run) */
} TarvoCommandEvent;

/* TarvoRuleEvent.kind */
#define TARVO_RULE_TARGET     0  /* a target of a rule line */
#define TARVO_RULE_DEFAULT    1  /* .DEFAULT */
#define TARVO_RULE_INFERENCE  2  /* an inference rule, named ".from.to" */

/* A rule of the makefile, for a run that lists them (rule_fn). */
typedef struct TarvoRuleEvent {
    uint32_t    size;         /* sizeof(TarvoRuleEvent) of the library */
    int32_t     kind;         /* a TARVO_RULE_ value */
    const char *name;         /* the target's name, or ".c.obj" for an inference rule */
    const char *file;         /* the makefile (as written) of the rule line that gave the
                                 commands, else of the target's first rule line */
    int32_t     line;         /* that line, its file's own number */
} TarvoRuleEvent;

/* A target's commands have all finished (or the first failed). */
typedef struct TarvoTargetEvent {
    uint32_t    size;         /* sizeof(TarvoTargetEvent) of the library */
    const char *target;
    int32_t     status;       /* 0, or the status of the command line that failed */
    int64_t     wall_ns;      /* from its first command line's start */
    int32_t     carried_out;  /* 0 under -n, -q and -t */
    int32_t     slot;         /* as in TarvoCommandEvent */
    int32_t     cut_off;      /* 1: a cancel cut its commands off (status is then what its
                                 program really ended with); else 0 */
} TarvoTargetEvent;

/* One diagnostic or failed command, for problem_fn: what message_fn is told,
 * with its place. */
typedef struct TarvoProblemEvent {
    uint32_t    size;         /* sizeof(TarvoProblemEvent) of the library */
    int32_t     kind;         /* MESSAGE_ERROR or MESSAGE_COMMAND_FAILED */
    const char *text;         /* the message without any printed prefix */
    const char *file;         /* the makefile (as written) of the line read or of the failed
                                 command line; NULL where there is no place */
    int32_t     line;         /* that line, its file's own number; -1 where there is no place */
    int32_t     status;       /* a failed command's status; 1 for a diagnostic */
    const char *target;       /* the target whose commands were running; NULL outside them */
    int32_t     slot;         /* the job slot of a failed command; -1 outside a job */
    int32_t     reserved;     /* always 0 */
    const char *reason;       /* why a program could not start, such as "permission denied";
                                 else NULL */
} TarvoProblemEvent;

/* A cancel request, shared by a host and the runs it gives it to.
 * tarvo_cancel_request may be called from any thread, from a signal handler
 * (it is async-signal-safe) and from a run's own callbacks; a request stays
 * made (there is no reset) and cancels every run the object is given to, on
 * any thread, nested ones included. The host owns the object and frees it
 * only after every run given it has returned. */
typedef struct TarvoCancel TarvoCancel;

/* A new cancel object with no request made; NULL when out of memory. */
TARVO_API TarvoCancel *tarvo_cancel_new(void);
/* Asks every run given cancel to stop at once: programs are signalled, the
 * waits wake, and each run returns 1 once its programs have ended. A second
 * request kills the programs of a parallel run that are left at once. NULL
 * is ignored. */
TARVO_API void tarvo_cancel_request(TarvoCancel *cancel);
/* Frees the object; NULL is ignored. No run given it may still be going on. */
TARVO_API void tarvo_cancel_free(TarvoCancel *cancel);

typedef struct TarvoRunOptions {
    /* sizeof(TarvoRunOptions) as the host's header declares it. 0 is taken as
     * a record of no fields: every option at its default. */
    uint32_t size;
    /* The most separate programs run at once: 0 or 1 serial (the default;
     * in the calling make's pool, see jobserver),
     * TARVO_JOBS_ALL_CORES the cores of the process's affinity mask, at most
     * 4096; any other value ends the run with status 1 before anything is
     * read. Runs under -n, -q, -t, -p, -l and -d are always serial. With more
     * than one job, target_fn names a target when its commands start and
     * again just before its output, which comes as one output_fn piece when
     * the target is done; each program gets a process group of its own and
     * /dev/null as standard input; every callback still comes on the calling
     * thread and the host's stack. With a build_log that holds durations, the
     * targets ready to start start longest remaining path first (a target's
     * recorded duration plus the longest path of those that depend on it);
     * the walk then decides targets ahead of free slots, so that a visit
     * event may come well before its target's commands start (and, when the
     * run ends first, without them). Targets whose commands hold a "del" or
     * "set" line keep their place among the others. */
    int32_t  jobs;
    /* Nonzero: every target with commands counts as out of date, with $?
     * equal to $**. */
    int32_t  always_make;
    /* The most threads that read file times ahead of the walk: 0 the
     * library's choice, 1 none (every time is read when it is needed, none
     * ahead on the calling thread either, and a big build's memory is not
     * committed ahead on a thread). */
    int32_t  stat_threads;
    /* Passed unchanged to every function below; the library never reads it. */
    void    *context;
    /* Each may be NULL: not called. See the event records above. */
    void    (*visit_fn)(void *context, const TarvoVisitEvent *event);
    void    (*command_fn)(void *context, const TarvoCommandEvent *event);
    void    (*target_done_fn)(void *context, const TarvoTargetEvent *event);
    /* NULL: a diagnostic's printed pieces reach output_fn like all output.
     * Set: those pieces (and only those) come here in place of output_fn,
     * valid only during the call, so that a host can keep diagnostics apart
     * from the build's output. A diagnostic is what message_fn is told of:
     * its printed text is the usage text and "Command error: " line of an
     * argument error, an "Error...: " line, or a failed command's
     * "--- errorlevel" line, CR LF line ends as always. The output printed
     * before it is delivered first, so no piece holds both. message_fn or
     * problem_fn is called before the pieces of its diagnostic. */
    void    (*diagnostic_output_fn)(void *context, const char *text);
    /* Nonzero: a target whose commands are handed on counts, afterwards, as
     * newer than every file, whatever its file's time; with -n this gives
     * the whole plan of a build, the steps above those it would make too. */
    int32_t  assume_made_newer;
    int32_t  reserved0;  /* must be 0 */
    /* Set: the makefile is read, every target of a rule line (in the order
     * of their first mention), .DEFAULT and every inference rule is reported
     * to it, and nothing is made; the run's status is 0. */
    void    (*rule_fn)(void *context, const TarvoRuleEvent *event);
    /* NULL: none. Set: a request on it stops the run at once (see TarvoCancel);
     * a request made before the run starts ends it with status 1 before the
     * makefile is read. The host keeps ownership; it must outlive the call. */
    TarvoCancel *cancel;
    /* 0: progress_fn is polled as always, after each program. Positive: also
     * every that many milliseconds while programs run (1 to 19 count as 20),
     * each such poll counted for poll_mode like any other. Negative: the run
     * ends with status 1 before anything is read. */
    int32_t  poll_interval_ms;
    int32_t  reserved1;  /* must be 0 */
    /* Set: called for every diagnostic and failed command in place of
     * message_fn (which is then not called), before the pieces of its
     * diagnostic. An in-process tool's message_fn call reaches it too, with
     * the tool's kind, text, file_name and line, status 1, and the target
     * and slot of the command line that runs the tool. The event is owned by
     * the library, valid only during the call, on the calling thread, like
     * every event above. */
    void    (*problem_fn)(void *context, const TarvoProblemEvent *event);
    /* NULL: the process's working directory. Set: the run's directory (a
     * relative one is taken from the process's directory at the call).
     * Every name the run reads, includes, stats, touches, deletes or
     * redirects to is taken relative to it, and programs and the command
     * interpreter start in it with PWD set to it in the run's environment.
     * The process's working directory is never changed. A directory that
     * cannot be used ends the run with status 1 and "can't use directory
     * 'DIR': REASON". The host keeps ownership; the text is read at the start. */
    const char *directory;
    /* The four functions below, like problem_fn, are variants with context of
     * HostCallbacks functions: each set one is called, with context, in place
     * of its twin, which is then not called even when it is set. The record
     * an in-process tool gets holds the SWITCH* trampoline of each such role
     * (SWITCHOUTPUT, SWITCHPROGRESS, SWITCHTARGET, SWITCHACTIVITY, and
     * SWITCHMESSAGE for problem_fn), so that the tool's calls reach the
     * variants too, on the host's stack: a host that sets only the variants
     * still hears its tools. */
    /* Set: called in place of output_fn with each piece of output and where
     * it comes from, a TARVO_STREAM_ value: TARVO_STREAM_RUN for the run's
     * own text (a diagnostic's pieces too, unless diagnostic_output_fn takes
     * them), TARVO_STREAM_STDOUT for what a program wrote to its standard
     * output and for what a tool passes to its record's output_fn. Only with
     * this set do programs get a standard error of their own: what they write
     * there comes with TARVO_STREAM_STDERR. Each stream keeps its own order;
     * between a program's two streams the order is as their pipes deliver
     * them, near to the program's but not exact. With more than one job a
     * target's block comes as one piece for each stretch of one stream, in
     * the order read. The text is owned by the library and valid only during
     * the call. */
    void    (*output_stream_fn)(void *context, int32_t stream, const char *text);
    /* Set: called in place of target_fn, exactly where target_fn would be
     * called (with more than one job: when a target's commands start and
     * again just before its block). The name is valid only during the call. */
    void    (*target_start_fn)(void *context, const char *name);
    /* Set: called in place of progress_fn, with the same value and meaning
     * of its answer (nonzero cancels the run), counted for poll_mode alike
     * and polled every poll_interval_ms alike. A tool's progress_fn gets the
     * answer as the nearest int16_t, so nonzero stays nonzero. */
    int32_t (*progress_poll_fn)(void *context, int32_t value);
    /* Set: called in place of activity_fn; the record is as activity_fn's. */
    void    (*activity_event_fn)(void *context, const ActivityRecord *record);
    /* NULL: no build log. Set: the file of the run's build log (relative to
     * the run's directory), which keeps for each target made the signature
     * of its commands, its file's time after them, the dependencies its
     * compiler reported and whether they succeeded, so that the next run
     * remakes what those make out of date. Runs may share one log at once.
     * The host keeps ownership; the text is read at the start. */
    const char *build_log;
    /* A pool of job slots shared with the other processes of a build, as
     * GNU make's jobserver keeps it. 0: none (the default); a value outside
     * 0 .. TARVO_JOBSERVER_FIFO ends the run with status 1 before anything
     * is read. Runs under -n, -q, -t, -p, -l and -d, which are serial, take
     * and offer no slot.
     *
     * TARVO_JOBSERVER_CLIENT: the process was started by the make whose
     * pool MAKEFLAGS names (the last --jobserver-auth= or --jobserver-fds=
     * word of the run's environment: "R,W", two descriptors the process
     * inherited, or "fifo:PATH"). The run is a parallel run in every way
     * described at jobs, even while it holds no token: one job runs on the
     * process's implicit slot, which every such run of the process shares
     * (at most one job of them all runs without a token; a run started from
     * a callback of a run with a pool on the same thread runs on a slot of
     * its own, as a recursive make does, since the run that started it
     * waits for it), and each further
     * job on a token read from the pool, the same byte written back as soon
     * as the job ends and on every way out of the run. A token is waited
     * for beside the programs and a cancel, never by a blocking read, and
     * the flags of the inherited descriptors are never changed. jobs 0
     * then means no limit beyond the pool (at most 4096); a jobs above 1
     * caps it; 1 is serial. The run's programs get the pool as it came:
     * MAKEFLAGS unchanged, the descriptors open in them. A pool that cannot
     * be used (descriptors not open or not a pipe, a FIFO that does not
     * open, no pool named) gives the printed text "tarvo: warning: the
     * calling make's job slots are not open to this command (mark its
     * recipe line with '+'); building serially" (to diagnostic_output_fn
     * when set) and a serial build. A host sets this only where the make
     * left the descriptors open to the process.
     *
     * TARVO_JOBSERVER_PIPE, TARVO_JOBSERVER_FIFO: with more than one job
     * the run serves a pool of jobs - 1 tokens to the programs it starts,
     * so that a nested make, ninja or tarvo shares the run's slots, and
     * takes a token from it for each of its own jobs beyond the first: all
     * of them together never run more than jobs jobs at once. The programs'
     * MAKEFLAGS gets " -jN --jobserver-auth=R,W" after its words. _PIPE: a
     * pipe whose descriptors are close-on-exec in the process and open only
     * in the run's programs, so that other threads of the host never
     * inherit them. _FIFO: "fifo:PATH", a FIFO of mode 0600 in a directory
     * of mode 0700 made for the run under TMPDIR (else /tmp), which GNU make
     * 4.4 and ninja 1.13 read (older GNU makes read only the pipe); both are
     * removed however the run ends. At the end the tokens are counted, and
     * a shortfall gives the printed text "tarvo: warning: N job slots were
     * not given back", except after a cancel that stopped programs. A pool
     * that cannot be made leaves the run its own slots and its programs'
     * MAKEFLAGS as it was. */
    int32_t  jobserver;
    /* Nonzero: keep going. A target whose commands fail, or that nothing
     * can make ("don't know how to make"), fails the targets that depend
     * on it, and every other goal and branch goes on, serially and with
     * more than one job; a failed target is not tried again on a later
     * visit, and a cancel still stops everything. At the end, when any
     * failed, the run prints one line as printed text (to
     * diagnostic_output_fn when set), not as a message or problem:
     * "tarvo: targets not made because of errors: " and the names of the
     * targets that failed or were not made, in the order found; the status
     * is that of the first failure. 0: the first failure ends the run. */
    int32_t  keep_going;
    /* NULL: a build. Set: the name of a target; the makefile is read, and
     * what the build log holds of that target is printed as the run's text,
     * set beside the files and the makefile as they stand: the outcome and
     * duration of its last commands, whether its file is the one they left,
     * each recorded dependency with its time now (newer, or missing), the
     * first command line that expands otherwise than recorded, and what the
     * next run would decide, in the words of the debug switch (-d). Nothing
     * is made, written or locked; the status is 0, or 1 when neither the
     * makefile nor the log knows the name ("don't know how to make"). The
     * host keeps ownership; the text is read during the run. */
    const char *why;
} TarvoRunOptions;

/* The stream of a piece handed to output_stream_fn. */
#define TARVO_STREAM_RUN     0  /* the run's own text: echoes, diagnostics, messages */
#define TARVO_STREAM_STDOUT  1  /* what a program or tool wrote to its standard output */
#define TARVO_STREAM_STDERR  2  /* what a program or tool wrote to its standard error */

#define TARVO_RUN_OPTIONS_INIT { sizeof(TarvoRunOptions), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }

/* Fills *options with the defaults: every byte of the record as this
 * library knows it is 0, then size is set to that record's size. A host
 * built against a newer header fills the record with TARVO_RUN_OPTIONS_INIT
 * instead, so that a field this library does not know is refused rather
 * than ignored. NULL is ignored. */
TARVO_API void tarvo_run_options_init(TarvoRunOptions *options);

/* sizeof(TarvoRunOptions) as this library knows it: the longest record it
 * reads. A host compares it with its own to tell which fields take effect. */
TARVO_API uint32_t tarvo_run_options_size(void);

/* TARVO_ENTRY with run options. options may be NULL (every default); it is
 * read at the start and not kept, and the functions and context it names
 * must stay valid until the call returns. Everything TARVO_ENTRY says of
 * argv, callbacks and the status holds here too; TARVO_ENTRY(argc, argv, cb)
 * is tarvo_run(argc, argv, cb, NULL). */
TARVO_API int      tarvo_run(int argc, char **argv, const HostCallbacks *callbacks,
                             const TarvoRunOptions *options);

/* ---- Questions of the build log ---------------------------------------
 *
 * What the build log that options names (build_log, relative to options'
 * directory) holds, for a host outside a build: an IDE asks which headers an
 * object read, or which targets a header it is editing will remake. Each
 * reads the log as it stands, takes no lock and writes nothing, so it may
 * be asked while builds on any thread or in any process use the log; only
 * the fields directory and build_log of options are read. The names handed
 * to fn are owned by the library and valid only during the call; fn is
 * called on the calling thread, and may start a build of its own. Each
 * returns 0, or 1 when the log cannot be read (options, its build_log or the
 * name is NULL; the file is missing, is no build log, or was written by a
 * newer version). */

/* Calls fn for each dependency the compiler reported for target at its last
 * commands (a target of the makefile, spelled as the makefile spells it), in
 * the order recorded, with the file's modification time now in nanoseconds
 * since 1970, or -1 when the file does not exist. A target the log holds no
 * finished record of gets no call. */
TARVO_API int tarvo_recorded_dependencies(const TarvoRunOptions *options, const char *target,
                                          void (*fn)(void *context, const char *name, int64_t time_ns),
                                          void *context);

/* Calls fn for each target whose last recorded commands read file (relative
 * to the directory, or absolute, in any spelling that names the same path
 * once "." and ".." are folded), in the order of their records. */
TARVO_API int tarvo_recording_targets(const TarvoRunOptions *options, const char *file,
                                      void (*fn)(void *context, const char *target), void *context);

/* The directory of the calling thread's innermost run, absolute, for an
 * in-process tool that opens files by relative names; NULL on a thread with
 * no run. The text is owned by the library and valid during the tool's call. */
TARVO_API const char *tarvo_run_directory(void);

#ifdef __cplusplus
}
#endif

#endif /* TARVO_TARVO_H */
