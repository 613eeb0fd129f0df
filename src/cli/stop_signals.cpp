#include "cli/stop_signals.h"

#include <unistd.h>

#include <csignal>
#include <initializer_list>

#include "cli/progress.h"

namespace tunelisk {

namespace {

volatile std::sig_atomic_t received = 0;

// A read that waits for the user and began just after the signal (the form's next entry) would
// wait on: an alarm each second cuts it short until the run has ended.
void repeat_alarm(int) {
    (void)alarm(1);
}

void note_signal(int number) {
    if (received == 0) {
        received = number;
    }
    // The run ends after the file under way, which may take long: the line goes now.
    erase_progress_at_signal();
    (void)alarm(1);
}

}  // namespace

void catch_stop_signals() {
    struct sigaction action = {};
    action.sa_handler = note_signal;
    (void)sigemptyset(&action.sa_mask);
    action.sa_handler = repeat_alarm;
    (void)sigaction(SIGALRM, &action, nullptr);
    action.sa_handler = note_signal;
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
