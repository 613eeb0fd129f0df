#pragma once

namespace tunelisk {

// SIGINT, SIGTERM and SIGHUP only note themselves: the file loop ends the run between files,
// so that no edit is torn and every record made is written whole. Without SA_RESTART, so that
// a read waiting for the user (the editor's form) is cut short.
void catch_stop_signals();
// The first such signal received, or 0.
int stop_signal();

}  // namespace tunelisk
