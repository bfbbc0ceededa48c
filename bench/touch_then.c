/* touch_then DIR FILE PROGRAM [ARG...]: in DIR, sets FILE's times to now and
 * becomes PROGRAM, so that an incremental build is timed without the start of
 * a separate touch. */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 4) {
        fputs("usage: touch_then DIR FILE PROGRAM [ARG...]\n", stderr);
        return 2;
    }
    if (chdir(argv[1]) != 0 || utimensat(AT_FDCWD, argv[2], NULL, 0) != 0) {
        perror("touch_then");
        return 1;
    }
    execvp(argv[3], argv + 3);
    perror("touch_then");
    return 127;
}
