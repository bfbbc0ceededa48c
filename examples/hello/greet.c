/*
 * Formats a one-line greeting onto standard output.
 */
#include "greet.h"

#include <stdio.h>

/* name must be non-null and NUL-terminated for %s. */
void greet(const char *name) { printf("Hello, %s!\n", name); }
