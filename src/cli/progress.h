#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tunelisk {

// A line on standard error telling how far a long run has come, for a user watching the
// terminal: drawn once the run has taken a second, at most ten times a second, cut to the
// terminal's width, erased before every message and when the run ends. Only when standard error
// is a terminal and standard output is not (the reports would run through it), and never under
// the editor's form. total is -1 when the number of files is not known.
void start_progress(int interactive, int64_t total);
// After each file; done counts the names taken.
void note_progress(int64_t done);
// Erases the line for good.
void end_progress();

// Standard error, the progress line erased first: every message printed during a run goes
// through here, so that none lands inside the line, which is drawn again after the next file.
std::FILE* message_stream();

// Erases the line from a signal handler that ends the run; async-signal-safe.
void erase_progress_at_signal();

// The line for done of total files (-1: not known) after elapsed_ms, at most width - 1
// columns, into text; its length.
size_t progress_text(int64_t done, int64_t total, int64_t elapsed_ms, int width, char* text,
                     size_t text_bytes);

}  // namespace tunelisk
