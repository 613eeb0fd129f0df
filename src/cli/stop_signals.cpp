#include "cli/stop_signals.h"

#include <csignal>
#include <initializer_list>

namespace tunelisk {

namespace {

volatile std::sig_atomic_t received = 0;

void note_signal(int number) {
    if (received == 0) {
        received = number;
    }
}

}  // namespace

void catch_stop_signals() {
    struct sigaction action = {};
    action.sa_handler = note_signal;
    (void)sigemptyset(&action.sa_mask);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction was = {};
        // A signal ignored when the run began (nohup, a background job) stays ignored.
        if (sigaction(number, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) {
            continue;
        }
        (void)sigaction(number, &action, nullptr);
    }
}

int stop_signal() {
    return received;
}

}  // namespace tunelisk
