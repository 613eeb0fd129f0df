#pragma once

#include <sys/types.h>

namespace tunelisk {

// Opens a module file only when nobody but root or the running user could have put code in it:
// a regular file owned by one of them, not writable by group or others, in a folder of the same
// kind. The descriptor (read-only, close-on-exec), or -1 with reason naming what failed. The
// file is never opened for reading before it is known to be regular, so a FIFO cannot stall.
int open_trusted_module(const char* path, uid_t user, const char*& reason);

}  // namespace tunelisk
