#include "interrupt.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#endif

#include <atomic>
#include <cstring>

#include "console_output.h"

namespace tarvo_cli {

#if defined(_WIN32)
namespace {

// The status of a program stopped by Ctrl-C or Ctrl-Break.
constexpr UINT STOPPED_BY_CONTROL_C = 0xC000013A;

std::atomic<bool> interrupted{false};
TarvoCancel* cancel = nullptr;

// On a thread the system starts for the event. Ctrl-C and Ctrl-Break make
// a request each: the first stops the run, a second ends its programs at
// once. Closing the console leaves about 5 s before the system ends the
// process, no time for a grace: both requests are made at once, and the
// handler waits for the run there, since returning ends the process.
BOOL WINAPI on_control(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            interrupted = true;
            tarvo_cancel_request(cancel);
            return TRUE;
        case CTRL_CLOSE_EVENT:
            interrupted = true;
            tarvo_cancel_request(cancel);
            tarvo_cancel_request(cancel);
            ::Sleep(4000);
            return TRUE;
        default: return FALSE;
    }
}

}  // namespace

TarvoCancel* install_interrupt_handler() {
    cancel = tarvo_cancel_new();
    ::SetConsoleCtrlHandler(on_control, TRUE);
    return cancel;
}

void end_by_caught_signal() {
    if (!interrupted) return;
    const char* line = "tarvo: interrupted\n";
    write_error(line, std::strlen(line));
    ::ExitProcess(STOPPED_BY_CONTROL_C);
}
#else
namespace {

const int CANCELLING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t caught_signal = 0;
TarvoCancel* cancel = nullptr;
// Taken by address, so that the handler never goes through the lazy binding
// of a first call.
void (*const request_cancel)(TarvoCancel*) = tarvo_cancel_request;

// Dies of the signal with its default action, so that the parent sees a
// program ended by it.
void die_by(int number) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(number, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(number);
}

void on_signal(int number) {
    caught_signal = number;
    request_cancel(cancel);
}

const char* cancel_line(int number) {
    switch (number) {
        case SIGINT: return "tarvo: interrupted\n";
        case SIGTERM: return "tarvo: terminated\n";
        default: return "tarvo: hangup\n";
    }
}

}  // namespace

TarvoCancel* install_interrupt_handler() {
    cancel = tarvo_cancel_new();
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int number : CANCELLING_SIGNALS) sigaddset(&action.sa_mask, number);
    // Restarted calls keep the library's reads going; its waits wake on the
    // cancel object, not on EINTR.
    action.sa_flags = SA_RESTART;
    for (int number : CANCELLING_SIGNALS) sigaction(number, &action, nullptr);
    return cancel;
}

void end_by_caught_signal() {
    int number = caught_signal;
    if (number == 0) return;
    const char* line = cancel_line(number);
    write_error(line, std::strlen(line));
    die_by(number);
}
#endif

}  // namespace tarvo_cli
