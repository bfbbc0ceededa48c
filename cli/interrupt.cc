#include "interrupt.h"

#include <signal.h>

namespace tarvo_cli {
namespace {

volatile sig_atomic_t interrupts = 0;
bool cancel_answered = false;

void on_interrupt(int) {
    if (interrupts == 0) {
        interrupts = 1;
        return;
    }
    // The second Ctrl-C: die of the signal, as the user asked, so that the
    // shell sees a program ended by SIGINT.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGINT, &fallback, nullptr);
    raise(SIGINT);
}

}  // namespace

void install_interrupt_handler() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    // Restarted calls keep the library's reads and waits going; the
    // cancellation comes through the poll after the program, not through EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

int16_t answer_poll(int32_t) {
    if (interrupts == 0) return 0;
    cancel_answered = true;
    return 1;
}

bool run_was_interrupted() { return cancel_answered; }

}  // namespace tarvo_cli
