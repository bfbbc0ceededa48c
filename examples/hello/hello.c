/* A small program for tarvo to build: two sources, one header. */
#include "greet.h"

int main(int argc, char **argv) {
    greet(argc > 1 ? argv[1] : "world");
    return 0;
}
