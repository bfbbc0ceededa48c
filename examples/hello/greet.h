/* The greeting the example prints. */
#ifndef GREET_H
#define GREET_H

void greet(const char *name);

#endif
