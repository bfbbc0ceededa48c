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
 * valid only during the call of message_fn. */
typedef struct MessageRecord {
    uint16_t    tag;        /* always 1 */
    const char *text;       /* the message without any printed prefix */
    uint16_t    kind;       /* MESSAGE_ERROR or MESSAGE_COMMAND_FAILED */
    const char *file_name;  /* the makefile name while a makefile is read, else NULL */
    int32_t     line;       /* the reader's line number while a makefile is read, else -1 */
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
     * non-NULL functions. In-process tools run on the library's stack too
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
uint16_t TARVO_VERSION(void);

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
int      TARVO_ENTRY(int argc, char **argv, const HostCallbacks *callbacks);

/* Always 1; the argument is ignored. */
int      WEP(int reserved);

/* Always 3: the version of the host-layer interface this library implements. */
uint16_t VANTORI_VERSION(void);

/* Trampolines: each calls the host function of the same role of the calling
 * thread's innermost run on the host's own stack and returns its result. A
 * thread with no run gets no call (and a progress answer of 0). Pointers are
 * passed on unchanged and are valid only during the call. */
int16_t  SWITCHPROGRESS(int32_t value);
void     SWITCHACTIVITY(const ActivityRecord *record);
void     SWITCHOUTPUT(const char *text);
void     SWITCHMESSAGE(const MessageRecord *record);
void     SWITCHTARGET(const char *name);
void     SWITCHFILE(const char *name, uint16_t value);

/* The registration of a task that waits for a separate program. The library
 * keeps one list of them for all runs; the record itself is the caller's and
 * must stay valid, and unchanged but for program_instance, while it is in the
 * list. */
typedef struct TermWatch {
    uint16_t waiting_task;       /* the task to wake */
    uint16_t program_instance;   /* the program it waits for; 0 until started */
    struct TermWatch *next;      /* the list's links, kept by the library */
    struct TermWatch *previous;
} TermWatch;

/* An enumeration step: a window without a parent is enabled (value 1) or
 * disabled (value 0; only the low 16 bits count). Always 1. */
uint16_t WINEXECENABLEWINDOW(uint16_t window, int32_t value);
/* Puts the watch at the head of the list; the first watch registers the
 * task-end callback. 1 done, 0 when that registration failed (nothing changes). */
uint16_t _ADDTERMDATA(TermWatch *watch);
/* Takes the watch out of the list; the last one out removes the callback.
 * A watch that is not in the list changes nothing. */
void     _REMOVETERMDATA(TermWatch *watch);
/* The task-end callback: for notification 5, wakes every task whose watch
 * names the ended program. Always 0, so that others are told as well. */
uint16_t WINEXECANDWAITCALLBACK(uint16_t id, uint32_t data);

#ifdef __cplusplus
}
#endif

#endif /* TARVO_TARVO_H */
