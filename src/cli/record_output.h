#pragma once

#include <cstdio>
#include <string>

namespace tunelisk {

// Standard output in whole records: a file's report or JSON line is printed to `records` and
// reaches descriptor 1 only once it is complete, so that no write ends inside one, whatever
// ends the run. Records are gathered up to a few pages, except on a terminal, which sees each
// as it is made.
struct record_output {
    std::FILE* records = nullptr;  // null when it could not be made: stdout is used as it is
    std::string pending;           // records not yet written, the last maybe unfinished
    size_t whole_bytes = 0;        // the finished records at the start of pending
    int to_terminal = 0;
    int failed_errno = 0;  // the first failed write's errno; nothing is written after it
};

// 0, or -1 when the stream could not be made.
int open_record_output(record_output& o);
// Ends the record printed so far; 0, or the errno of a failed write (also in failed_errno).
int end_record(record_output& o);
// Writes every record still pending, then closes the stream; 0 or the errno, as end_record.
int close_record_output(record_output& o);

}  // namespace tunelisk
