#pragma once

namespace tunelisk {

// The whole run: options, decisions, the file loop; returns the exit status.
int run_tunelisk(int argc, char** argv);

}  // namespace tunelisk
