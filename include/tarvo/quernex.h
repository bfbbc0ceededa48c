/*
 * The host's tool library: programs the host can run inside its own process.
 *
 * libtarvo.so asks quernex_find_tool for every program a command line names;
 * a tool it claims runs through quernex_run_tool, everything else as a
 * separate program. The project's libquernex.so is a stand-in whose tools a
 * host registers at run time; a real host may ship its own library with the
 * three operations.
 */
#ifndef TARVO_QUERNEX_H
#define TARVO_QUERNEX_H

#include <stdint.h>
#include "tarvo/tarvo.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ToolDescriptor {
    uint16_t    activity_index;   /* 0..6, index into the activity names */
    const void *tool_info;        /* handed on unchanged in the ActivityRecord */
    uint16_t  (*value_fn)(void);  /* NULL, or gives the ActivityRecord's tool_value */
} ToolDescriptor;                 /* a tool library may keep more behind these fields */

/* Runs the tool and returns its status, or -1 when the descriptor names no
 * registered tool. argv holds argc words and a NULL after them; argv and
 * callbacks are the caller's and valid only during the call. */
QUERNEX_API int16_t               quernex_run_tool(const ToolDescriptor *tool, int16_t argc, char **argv,
                                                   const HostCallbacks *callbacks);

/* The descriptor of the tool of that name, or NULL when no tool claims it.
 * The descriptor is owned by the tool library and stays valid until the tool
 * is unregistered. */
QUERNEX_API const ToolDescriptor *quernex_find_tool(const char *upper_case_name);

/* Called once at the end of every run; calls the end hook, if any. */
QUERNEX_API int16_t               quernex_end_tools(void);

/* The stand-in's registration (thread-safe; names compare case-insensitively). */
typedef int16_t (*quernex_tool_fn)(void *context, int16_t argc, char **argv, const HostCallbacks *callbacks);

/* Returns 1, or 0 when it cannot register. name is copied; tool_info and
 * context are the caller's and must outlive the registration. */
QUERNEX_API int  quernex_register_tool(const char *name, uint16_t activity_index, const void *tool_info,
                                       uint16_t (*value_fn)(void), quernex_tool_fn run, void *context);
QUERNEX_API void quernex_unregister_all(void);

/* hook (NULL for none) is called with context from every quernex_end_tools. */
QUERNEX_API void quernex_set_end_hook(void (*hook)(void *context), void *context);

#ifdef __cplusplus
}
#endif

#endif /* TARVO_QUERNEX_H */
