/*
 * The platform layer's legacy exports of libtarvo.so.
 *
 * The library keeps exporting these for programs written against the old
 * windowing system's host layer; a host of the build interface needs none of
 * them, so <tarvo/tarvo.h> does not include this header.
 */
#ifndef TARVO_LEGACY_H
#define TARVO_LEGACY_H

#include <stdint.h>

#include "tarvo/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Always 1; the argument is ignored. */
TARVO_API int      WEP(int reserved);

/* Always 3: the version of the host-layer interface this library implements. */
TARVO_API uint16_t VANTORI_VERSION(void);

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
TARVO_API uint16_t WINEXECENABLEWINDOW(uint16_t window, int32_t value);
/* Puts the watch at the head of the list; the first watch registers the
 * task-end callback. 1 done, 0 when that registration failed (nothing changes). */
TARVO_API uint16_t _ADDTERMDATA(TermWatch *watch);
/* Takes the watch out of the list; the last one out removes the callback.
 * A watch that is not in the list changes nothing. */
TARVO_API void     _REMOVETERMDATA(TermWatch *watch);
/* The task-end callback: for notification 5, wakes every task whose watch
 * names the ended program. Always 0, so that others are told as well. */
TARVO_API uint16_t WINEXECANDWAITCALLBACK(uint16_t id, uint32_t data);

#ifdef __cplusplus
}
#endif

#endif /* TARVO_LEGACY_H */
