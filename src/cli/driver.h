#pragma once

#include "inspect/reader_pool.h"

namespace tunelisk {

// The whole run: options, decisions, the file loop; returns the exit status. A view run over
// several files inspects them on up to reader_threads threads ahead of its reports; with 0 or 1
// it reads one file at a time, with the same output.
int run_tunelisk(int argc, char** argv, int reader_threads = reader_thread_limit);

}  // namespace tunelisk
