#include "interrupt.h"

#include <signal.h>

#include <cstring>

#include "console_output.h"

namespace tarvo_cli {
namespace {

const int CANCELLING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t caught_signal = 0;
bool cancel_answered = false;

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
    if (caught_signal == 0) {
        caught_signal = number;
        return;
    }
    die_by(number);  // the second one: at once, as the user asked
}

const char* cancel_line(int number) {
    switch (number) {
        case SIGINT: return "tarvo: interrupted\n";
        case SIGTERM: return "tarvo: terminated\n";
        default: return "tarvo: hangup\n";
    }
}

}  // namespace

void install_interrupt_handler() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int number : CANCELLING_SIGNALS) sigaddset(&action.sa_mask, number);
    // Restarted calls keep the library's reads and waits going; the
    // cancellation comes through the poll after the program, not through EINTR.
    action.sa_flags = SA_RESTART;
    for (int number : CANCELLING_SIGNALS) sigaction(number, &action, nullptr);
}

int16_t answer_poll(int32_t) {
    if (caught_signal == 0) return 0;
    cancel_answered = true;
    return 1;
}

bool run_was_interrupted() { return cancel_answered; }

void end_by_caught_signal() {
    int number = caught_signal;
    if (number == 0) return;
    if (cancel_answered) {
        const char* line = cancel_line(number);
        write_error(line, std::strlen(line));
    }
    die_by(number);
}

}  // namespace tarvo_cli
