#include "inspect/file_names.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace tunelisk {

namespace {

// A whole name of the longest kind and a read behind it.
constexpr size_t raw_bytes = longest_name_bytes + 1 + size_t{64} * 1024;
// Two of the longest names: once the loop has let go of every name before the one it needs,
// the ring is empty, so that name always fits.
constexpr size_t ring_bytes = 2 * (longest_name_bytes + 1);

constexpr int name_cut = 1;
constexpr int needs_bytes = 0;
constexpr int no_room = -1;

// Where a name of `need` bytes goes in the ring, or -1. The kept names run from the oldest's
// offset (the tail) to ring_head, wrapping once past the end; head and tail are never equal
// while a name is kept, so that their order tells whether the names wrap.
int64_t ring_place(const file_names& names, size_t need) {
    if (names.known == names.first_kept) {
        return need <= ring_bytes ? 0 : -1;
    }
    const size_t tail = names.offsets[names.first_kept % names_kept_limit];
    if (names.ring_head > tail) {
        if (need <= ring_bytes - names.ring_head) {
            return static_cast<int64_t>(names.ring_head);
        }
        return need < tail ? 0 : -1;
    }
    return need < tail - names.ring_head ? static_cast<int64_t>(names.ring_head) : -1;
}

// Copies `length` bytes of raw, from raw_begin, into the ring as the next name.
int keep_name(file_names& names, size_t length) {
    if (names.known - names.first_kept >= names_kept_limit) {
        return no_room;
    }
    if (names.known == names.first_kept) {
        names.ring_head = 0;  // nothing kept: start again at the front
    }
    const int64_t at = ring_place(names, length + 1);
    if (at < 0) {
        return no_room;
    }
    char* to = names.ring.get() + at;
    std::memcpy(to, names.raw.get() + names.raw_begin, length);
    to[length] = '\0';
    names.offsets[names.known % names_kept_limit] = static_cast<size_t>(at);
    names.ring_head = static_cast<size_t>(at) + length + 1;
    ++names.known;
    return name_cut;
}

// Cuts the next name out of the bytes read: name_cut, needs_bytes, or no_room.
int cut_name(file_names& names) {
    char* raw = names.raw.get();
    if (names.skipping) {
        const void* end = std::memchr(raw + names.raw_begin, '\0', names.raw_end - names.raw_begin);
        if (end == nullptr) {
            names.raw_begin = names.raw_end;
            return needs_bytes;
        }
        names.raw_begin = static_cast<size_t>(static_cast<const char*>(end) - raw) + 1;
        names.skipping = 0;
    }
    const size_t left = names.raw_end - names.raw_begin;
    const void* end = std::memchr(raw + names.raw_begin, '\0', left);
    if (end != nullptr) {
        const size_t length =
            static_cast<size_t>(static_cast<const char*>(end) - raw) - names.raw_begin;
        const int kept = keep_name(names, std::min(length, longest_name_bytes));
        if (kept == name_cut) {
            names.raw_begin += length + 1;
        }
        return kept;
    }
    if (left >= longest_name_bytes) {
        const int kept = keep_name(names, longest_name_bytes);
        if (kept == name_cut) {
            names.raw_begin += longest_name_bytes;
            names.skipping = 1;
        }
        return kept;
    }
    // The last name of a list without its last NUL.
    if (names.list_ended && left > 0 && names.read_errno == 0) {
        const int kept = keep_name(names, left);
        if (kept == name_cut) {
            names.raw_begin = names.raw_end;
        }
        return kept;
    }
    return needs_bytes;
}

constexpr int read_something = 1;
constexpr int read_nothing_ready = 0;
constexpr int read_end = -1;  // the end, or a failure in read_errno
constexpr int read_cut_short = -2;

// Reads more of the list behind the bytes not yet cut; without wait, only what is there already.
int read_more(file_names& names, int wait) {
    if (!wait) {
        pollfd ready = {names.fd, POLLIN, 0};
        if (poll(&ready, 1, 0) <= 0) {
            return read_nothing_ready;
        }
    }
    char* raw = names.raw.get();
    if (names.raw_begin > 0) {
        std::memmove(raw, raw + names.raw_begin, names.raw_end - names.raw_begin);
        names.raw_end -= names.raw_begin;
        names.raw_begin = 0;
    }
    const ssize_t got = read(names.fd, raw + names.raw_end, raw_bytes - names.raw_end);
    if (got > 0) {
        names.raw_end += static_cast<size_t>(got);
        return read_something;
    }
    if (got < 0 && errno == EINTR) {
        return read_cut_short;
    }
    names.list_ended = 1;
    if (got < 0) {
        names.read_errno = errno;
        names.raw_begin = names.raw_end;  // a name cut short by the failure is no name
    }
    return read_end;
}

}  // namespace

void names_from_arguments(file_names& names, char* const* words, int count) {
    names.words = words;
    names.word_count = count;
}

int open_name_list(file_names& names, const char* path) {
    names.raw.reset(new (std::nothrow) char[raw_bytes]);
    names.ring.reset(new (std::nothrow) char[ring_bytes]);
    names.offsets.reset(new (std::nothrow) size_t[names_kept_limit]);
    if (!names.raw || !names.ring || !names.offsets) {
        return ENOMEM;
    }
    if (std::strcmp(path, "-") == 0) {
        names.fd = 0;
        return 0;
    }
    names.fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (names.fd < 0) {
        return errno;
    }
    names.owns_fd = 1;
    return 0;
}

void close_name_list(file_names& names) {
    if (names.owns_fd) {
        (void)close(names.fd);  // only read
    }
    names.fd = -1;
    names.owns_fd = 0;
}

int take_name(file_names& names, int64_t n, const char*& name) {
    if (names.words != nullptr) {
        if (n >= names.word_count) {
            return names_ended;
        }
        name = names.words[n];
        return name_taken;
    }
    names.first_kept = std::min(n, names.known);
    while (names.known <= n) {
        if (cut_name(names) == name_cut) {
            continue;
        }
        if (names.list_ended) {
            return names.read_errno != 0 ? names_failed : names_ended;
        }
        if (read_more(names, 1) == read_cut_short) {
            return names_interrupted;
        }
    }
    name = name_at(names, n);
    // Cut out while it costs no wait, so that the readers look as far ahead as in the arguments.
    while (names.known - n < names_kept_limit) {
        const int cut = cut_name(names);
        if (cut == name_cut) {
            continue;
        }
        if (cut == no_room || names.list_ended) {
            break;
        }
        // At the list's end the last name, which may lack its NUL, is cut out on the next turn.
        if (read_more(names, 0) != read_something && !names.list_ended) {
            break;
        }
    }
    return name_taken;
}

int64_t names_known(const file_names& names) {
    return names.words != nullptr ? names.word_count : names.known;
}

int names_complete(const file_names& names) {
    return names.words != nullptr || (names.list_ended && names.raw_begin == names.raw_end);
}

const char* name_at(const file_names& names, int64_t n) {
    if (names.words != nullptr) {
        return names.words[n];
    }
    return names.ring.get() + names.offsets[n % names_kept_limit];
}

}  // namespace tunelisk
