#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tunelisk {

// The names of a run's files, taken in order by the loop and, ahead of it, by the readers:
// the arguments, or a list of names each ended by a NUL byte (the last may lack it), read from
// a descriptor as the run goes through buffers of a fixed size, so that a list of any length
// costs the same memory and the first file is read before the list's end is.
struct file_names {
    char* const* words = nullptr;  // the arguments; null for a list
    int64_t word_count = 0;
    int fd = -1;         // the list's descriptor
    int owns_fd = 0;     // standard input stays open
    int read_errno = 0;  // why the list could not be read, once take_name said so
    int list_ended = 0;  // its end was read, or a read failed
    int skipping = 0;    // the rest of a name too long to keep is being read past
    // Bytes read and not yet cut into names: raw[raw_begin..raw_end).
    std::unique_ptr<char[]> raw;
    size_t raw_begin = 0;
    size_t raw_end = 0;
    // Names cut out and still kept, each NUL-ended, in the order read, in a ring: a name is
    // never moved once cut out, so the pointers the loop and the readers hold stay good until
    // the loop takes a later name.
    std::unique_ptr<char[]> ring;
    size_t ring_head = 0;  // where the next name goes
    int64_t first_kept = 0;
    int64_t known = 0;                  // names cut out so far
    std::unique_ptr<size_t[]> offsets;  // ring offset of name n at n % names_kept_limit
};

// Names cut out ahead of the one the loop takes: enough for the readers' look-ahead.
constexpr int64_t names_kept_limit = 128;
// The longest name kept whole, an argument's limit; a longer one is cut to it, and since that
// is beyond PATH_MAX its open fails with ENAMETOOLONG as the whole name's would.
constexpr size_t longest_name_bytes = size_t{128} * 1024 - 1;

void names_from_arguments(file_names& names, char* const* words, int count);
// Opens the list at path, "-" meaning standard input, and takes its buffers; 0, or the errno.
int open_name_list(file_names& names, const char* path);
void close_name_list(file_names& names);

// take_name's results.
constexpr int name_taken = 1;
constexpr int names_ended = 0;
constexpr int names_failed = -1;       // read_errno tells why; no later name is given
constexpr int names_interrupted = -2;  // a signal cut a read short: ask again

// Name n (from 0, one after another), waiting for the list when it is not read yet; every name
// before n is then let go. Names after it that can be had without waiting are cut out too,
// for the readers.
int take_name(file_names& names, int64_t n, const char*& name);
// The names that may be asked of name_at: those before names_known, from the one last taken.
int64_t names_known(const file_names& names);
// 1 once no name beyond names_known will come.
int names_complete(const file_names& names);
// Name n, cut out already and not let go; safe on any thread once the loop published names_known.
const char* name_at(const file_names& names, int64_t n);

}  // namespace tunelisk
