#include "cli/driver.h"

namespace tunelisk {
int run_tunelisk(int, char**) { return 0; }
}  // namespace tunelisk
