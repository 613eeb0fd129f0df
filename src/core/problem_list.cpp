/*
 * Manages the heap array behind a problem_list: appending and copying both get room through
 * grow_to, which changes the list only once realloc has succeeded, so a failure leaves the old
 * items valid and owned.
 */
#include "core/problem_list.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace tunelisk {

namespace {

constexpr int64_t first_room = 64;

// 0, or -1 with the list as it was; a room no larger than now fails too.
int grow_to(problem_list& list, int64_t room) {
    if (room <= list.room || static_cast<uint64_t>(room) > SIZE_MAX / sizeof(check_problem)) {
        return -1;
    }
    void* grown = std::realloc(list.items, static_cast<size_t>(room) * sizeof(check_problem));
    if (grown == nullptr) {
        return -1;
    }
    list.items = static_cast<check_problem*>(grown);
    list.room = room;
    return 0;
}

// Doubling keeps the copies few; when that much cannot be had, a smaller step may still be.
int grow(problem_list& list) {
    const int64_t room = list.room;
    if (room == 0) {
        return grow_to(list, first_room);
    }
    // From 64 items this tries 128, then 72. A copy's room can be below 8, where the smaller step
    // adds nothing and grow_to refuses it.
    return grow_to(list, 2 * room) == 0 || grow_to(list, room + room / 8) == 0 ? 0 : -1;
}

}  // namespace

problem_list::problem_list(const problem_list& other) : not_kept(other.not_kept) {
    if (other.count == 0) {
        return;
    }
    if (grow_to(*this, other.count) != 0) {
        // If other kept 10 and missed 2, the copy starts with not_kept at 12, and keep_problem
        // then only counts.
        not_kept += other.count;
        return;
    }
    std::memcpy(items, other.items, static_cast<size_t>(other.count) * sizeof(check_problem));
    count = other.count;
}

problem_list::problem_list(problem_list&& other) noexcept
    : items(other.items), count(other.count), room(other.room), not_kept(other.not_kept) {
    other.items = nullptr;
    other.count = other.room = other.not_kept = 0;
}

// The argument is built before the swaps and takes the old items away to its destructor, so
// assigning a list to itself works.
problem_list& problem_list::operator=(problem_list other) noexcept {
    std::swap(items, other.items);
    std::swap(count, other.count);
    std::swap(room, other.room);
    std::swap(not_kept, other.not_kept);
    return *this;
}

problem_list::~problem_list() {
    std::free(items);
}

void keep_problem(problem_list& list, const check_problem& p) {
    if (list.not_kept != 0 || (list.count == list.room && grow(list) != 0)) {
        ++list.not_kept;
        return;
    }
    list.items[list.count++] = p;
}

}  // namespace tunelisk
