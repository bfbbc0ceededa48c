/* The allocation functions of this process, replaced: on the thread that
 * arms them, the N-th call while armed fails (and every call is counted),
 * except while the host's own callbacks run. Calls go on to the next
 * definition (the C library's, or a sanitizer's). */
#define _GNU_SOURCE
#include "shim.h"

#include <dlfcn.h>
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

static void *(*next_malloc)(size_t);
static void *(*next_calloc)(size_t, size_t);
static void *(*next_realloc)(void *, size_t);
static void (*next_free)(void *);
static void *(*next_aligned_alloc)(size_t, size_t);
static int (*next_posix_memalign)(void **, size_t, size_t);
static void *(*next_memalign)(size_t, size_t);

/* What the look-ups themselves allocate, before the next functions are known. */
static _Alignas(64) char early[65536];
static size_t early_used;
static int resolving;

static __thread long armed_at;   /* the call that fails; 0: not armed */
static __thread long calls;      /* calls counted while armed */
static __thread int in_host;

static void *early_block(size_t size) {
    size = (size + 63) & ~(size_t)63;
    if (early_used + size > sizeof early) return NULL;
    void *block = early + early_used;
    early_used += size;
    return block;
}

static int is_early(const void *p) { return (const char *)p >= early && (const char *)p < early + sizeof early; }

static void resolve(void) {
    if (next_malloc || resolving) return;
    resolving = 1;
    next_calloc = (void *(*)(size_t, size_t))dlsym(RTLD_NEXT, "calloc");
    next_realloc = (void *(*)(void *, size_t))dlsym(RTLD_NEXT, "realloc");
    next_free = (void (*)(void *))dlsym(RTLD_NEXT, "free");
    next_aligned_alloc = (void *(*)(size_t, size_t))dlsym(RTLD_NEXT, "aligned_alloc");
    next_posix_memalign = (int (*)(void **, size_t, size_t))dlsym(RTLD_NEXT, "posix_memalign");
    next_memalign = (void *(*)(size_t, size_t))dlsym(RTLD_NEXT, "memalign");
    next_malloc = (void *(*)(size_t))dlsym(RTLD_NEXT, "malloc");
    resolving = 0;
}

/* True when this call is the one that fails. */
static int fails(void) {
    if (armed_at == 0 || in_host) return 0;
    return ++calls == armed_at;
}

void shim_arm(long n) {
    resolve();
    calls = 0;
    armed_at = n;
}

long shim_disarm(void) {
    armed_at = 0;
    return calls;
}

void shim_enter_host(void) { ++in_host; }
void shim_leave_host(void) { --in_host; }

void *malloc(size_t size) {
    resolve();
    if (!next_malloc) return early_block(size);
    if (fails()) {
        errno = ENOMEM;
        return NULL;
    }
    return next_malloc(size);
}

void *calloc(size_t count, size_t size) {
    resolve();
    if (!next_calloc) {
        if (size && count > SIZE_MAX / size) return NULL;
        return early_block(count * size); /* static, so already zero */
    }
    if (fails()) {
        errno = ENOMEM;
        return NULL;
    }
    return next_calloc(count, size);
}

void *realloc(void *block, size_t size) {
    resolve();
    if (is_early(block)) {
        void *moved = malloc(size);
        size_t held = (size_t)(early + sizeof early - (char *)block);
        if (moved) memcpy(moved, block, size < held ? size : held);
        return moved;
    }
    if (fails()) {
        errno = ENOMEM;
        return NULL;
    }
    return next_realloc(block, size);
}

void free(void *block) {
    if (!block || is_early(block)) return;
    resolve();
    next_free(block);
}

void *aligned_alloc(size_t alignment, size_t size) {
    resolve();
    if (fails()) {
        errno = ENOMEM;
        return NULL;
    }
    return next_aligned_alloc(alignment, size);
}

void *memalign(size_t alignment, size_t size) {
    resolve();
    if (fails()) {
        errno = ENOMEM;
        return NULL;
    }
    return next_memalign(alignment, size);
}

int posix_memalign(void **block, size_t alignment, size_t size) {
    resolve();
    if (fails()) return ENOMEM;
    return next_posix_memalign(block, alignment, size);
}
