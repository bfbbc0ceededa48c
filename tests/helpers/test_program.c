/* A program for the tests to start. It carries out its arguments in order:
 *   out TEXT     TEXT on standard output (\n, \r, \0, \e for ESC and \\
 *                understood)
 *   err TEXT     the same on standard error
 *   bytes N      N bytes on standard output: lines of 79 'x' and an LF
 *   exit N       ends with exit code N
 *   signal N     ends by signal N
 *   sleep MS     sleeps MS milliseconds
 *   background MS  leaves a child that holds the output open for MS ms
 *   env NAME     the variable's value and an LF, or "(unset)"
 *   args         every later argument as [word] on a line of its own, then ends
 *   fds          "fds N": how many descriptors above 2 are open
 *   signals      "blocked N ignored N": how many of signals 1 to 31 are
 *                blocked and ignored
 * and ends with code 0 after the last one. It builds for Windows too, where
 * "fds", "signals" and "signal N", which only POSIX has, are not understood. */
#define _POSIX_C_SOURCE 200809L
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

static void write_all(int fd, const char *data, size_t size) {
    while (size > 0) {
#if defined(_WIN32)
        int n = _write(fd, data, (unsigned)size);
#else
        ssize_t n = write(fd, data, size);
#endif
        if (n <= 0) exit(120);
        data += n;
        size -= (size_t)n;
    }
}

static void write_escaped(int fd, const char *text) {
    char buffer[4096];
    size_t length = 0;
    for (const char *p = text; *p && length < sizeof buffer; ++p) {
        char c = *p;
        if (c == '\\' && p[1]) {
            ++p;
            c = *p == 'n' ? '\n' : *p == 'r' ? '\r' : *p == '0' ? '\0' : *p == 'e' ? '\033' : *p;
        }
        buffer[length++] = c;
    }
    write_all(fd, buffer, length);
}

static void write_bytes(long count) {
    char line[80];
    memset(line, 'x', sizeof line);
    line[79] = '\n';
    while (count > 0) {
        size_t n = count < 80 ? (size_t)count : 80;
        write_all(1, line + 80 - n, n);
        count -= (long)n;
    }
}

#if defined(_WIN32)
static void sleep_ms(long ms) { Sleep((DWORD)ms); }

/* A copy of this program that sleeps, holding the inherited output open. */
static void leave_background(const char *ms) {
    char self[MAX_PATH];
    char line[MAX_PATH + 64];
    STARTUPINFOA start;
    PROCESS_INFORMATION process;
    memset(&start, 0, sizeof start);
    start.cb = sizeof start;
    GetModuleFileNameA(NULL, self, MAX_PATH);
    snprintf(line, sizeof line, "\"%s\" sleep %s", self, ms);
    if (!CreateProcessA(self, line, NULL, NULL, TRUE, 0, NULL, NULL, &start, &process)) exit(121);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}
#else
static void sleep_ms(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {
    }
}

static void count_descriptors(void) {
    int count = 0;
    DIR *d = opendir("/proc/self/fd");
    struct dirent *e;
    if (!d) return;
    while ((e = readdir(d)) != NULL)
        if (atoi(e->d_name) > 2 && atoi(e->d_name) != dirfd(d)) ++count;
    closedir(d);
    printf("fds %d\n", count);
    fflush(stdout);
}

static void count_signals(void) {
    sigset_t blocked;
    int counts[2] = {0, 0};
    sigprocmask(SIG_BLOCK, NULL, &blocked);
    for (int s = 1; s < 32; ++s) {
        struct sigaction action;
        if (sigismember(&blocked, s) == 1) ++counts[0];
        if (sigaction(s, NULL, &action) == 0 && action.sa_handler == SIG_IGN) ++counts[1];
    }
    printf("blocked %d ignored %d\n", counts[0], counts[1]);
    fflush(stdout);
}
#endif

int main(int argc, char **argv) {
#if defined(_WIN32)
    /* Bytes as they are: no CR before each LF. */
    _setmode(1, _O_BINARY);
    _setmode(2, _O_BINARY);
#endif
    for (int i = 1; i < argc; ++i) {
        const char *command = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : "";
        if (strcmp(command, "args") == 0) {
            for (int j = i + 1; j < argc; ++j) printf("[%s]\n", argv[j]);
            return 0;
        }
#if !defined(_WIN32)
        if (strcmp(command, "fds") == 0) {
            count_descriptors();
            continue;
        }
        if (strcmp(command, "signals") == 0) {
            count_signals();
            continue;
        }
#endif
        ++i;
        if (strcmp(command, "out") == 0) write_escaped(1, value);
        else if (strcmp(command, "err") == 0) write_escaped(2, value);
        else if (strcmp(command, "bytes") == 0) write_bytes(atol(value));
        else if (strcmp(command, "exit") == 0) return atoi(value);
#if defined(_WIN32)
        else if (strcmp(command, "background") == 0) leave_background(value);
#else
        else if (strcmp(command, "signal") == 0) {
            signal(atoi(value), SIG_DFL);
            raise(atoi(value));
        } else if (strcmp(command, "background") == 0) {
            if (fork() == 0) {
                sleep_ms(atol(value));
                _exit(0);
            }
        }
#endif
        else if (strcmp(command, "sleep") == 0) sleep_ms(atol(value));
        else if (strcmp(command, "env") == 0) {
            const char *v = getenv(value);
            printf("%s\n", v ? v : "(unset)");
            fflush(stdout);
        } else return 125;
    }
    return 0;
}
