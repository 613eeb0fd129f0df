#include "inspect/reader_pool.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>
#include <utility>

#include "core/byte_stream.h"

namespace tunelisk {

struct inspect_ahead {
    const inspect_request* request = nullptr;
    const file_names* names = nullptr;
    int64_t known = 0;  // the names published, which the readers may take
    int complete = 0;   // no name beyond them will come
    // Records finished ahead of the loop, by file number modulo their count, two for each
    // reader. The count bounds how far the readers run ahead, and with it the memory, however
    // many names are given.
    int slot_count = 0;
    inspected_file slots[2 * reader_thread_limit];
    int64_t slot_file[2 * reader_thread_limit];  // the file number a slot holds, or -1
    std::mutex lock;
    std::condition_variable slot_filled;
    std::condition_variable slot_freed;
    int64_t next_file = 0;  // the next file a reader takes
    int64_t taken = 0;      // files the loop has taken
    int stopping = 0;
    int live = 0;                  // readers still taking files
    std::atomic<int> abandon = 0;  // the run ended early: readings under way end at once
    int reader_count = 0;
    pthread_t readers[reader_thread_limit];
};

namespace {

// A list is cut into names further ahead than the readers' slots reach, so that they look as
// far ahead in it as in the arguments.
static_assert(int64_t{2} * reader_thread_limit < names_kept_limit);

// Each reader's stack: inspection keeps a few small records on it.
constexpr size_t reader_stack_bytes = size_t{256} * 1024;

// A failure that a reader alone meets, the loop reading one file at a time might not.
int lacks_resources(const inspected_file& done) {
    return done.opened == -1 &&
           (done.open_errno == EMFILE || done.open_errno == ENFILE || done.open_errno == ENOMEM);
}

// 1 when the file was given back to the loop, and the reader is to end.
int inspect_one(inspect_ahead& a, byte_stream& s, int64_t n, const char* path) {
    inspected_file done;
    if (open_for_inspection(s, path, *a.request, done, reader_buffer_bytes) == 0) {
        inspect_opened(s, *a.request, done);
        done.file.stream = nullptr;
    }
    (void)close_stream(s);  // opened for reading only
    if (lacks_resources(done)) {
        done.opened = inspect_in_loop;  // a buffer short: the loop's own stream has one already
    }
    const int given_back = done.opened == inspect_in_loop;
    std::lock_guard<std::mutex> hold(a.lock);
    const auto slot = static_cast<int>(n % a.slot_count);
    a.slots[slot] = std::move(done);
    a.slot_file[slot] = n;
    a.stopping |= given_back;  // the pool ends rather than fails; the loop reads on alone
    if (n == a.taken) {
        a.slot_filled.notify_one();  // the loop waits for this one
    }
    return given_back;
}

void* run_reader(void* arg) {
    auto& a = *static_cast<inspect_ahead*>(arg);
    byte_stream s;  // its buffer is allocated once, on the first open
    s.abandon = &a.abandon;
    const int slot_count = a.slot_count;
    for (;;) {
        int64_t n;
        const char* path;
        {
            std::unique_lock<std::mutex> hold(a.lock);
            const auto names_end = [&] { return a.complete && a.next_file >= a.known; };
            a.slot_freed.wait(hold, [&] {
                return a.stopping || names_end() ||
                       (a.next_file < a.known && a.next_file < a.taken + slot_count);
            });
            if (a.stopping || names_end()) {
                --a.live;
                a.slot_filled.notify_one();  // the loop may wait for the readers' end
                return nullptr;
            }
            n = a.next_file++;
            // Published under the lock, and kept until the loop takes a later name.
            path = name_at(*a.names, n);
        }
        if (inspect_one(a, s, n, path) != 0) {
            std::lock_guard<std::mutex> hold(a.lock);
            --a.live;
            a.slot_freed.notify_all();  // the others see stopping
            a.slot_filled.notify_one();
            return nullptr;
        }
    }
}

void stop_readers(inspect_ahead& a) {
    {
        std::lock_guard<std::mutex> hold(a.lock);
        a.stopping = 1;
    }
    a.abandon = 1;
    a.slot_freed.notify_all();
    for (int i = 0; i < a.reader_count; ++i) {
        (void)pthread_join(a.readers[i], nullptr);  // a reader only ends, it reports nothing
    }
    a.reader_count = 0;
}

}  // namespace

void inspect_ahead_deleter::operator()(inspect_ahead* a) const {
    stop_readers(*a);
    delete a;
}

inspect_ahead_ptr start_inspecting(const inspect_request& request, const file_names& names,
                                   int64_t first, int thread_count) {
    thread_count = std::min(thread_count, reader_thread_limit);
    if (names_complete(names)) {
        thread_count =
            static_cast<int>(std::min<int64_t>(thread_count, names_known(names) - first));
    }
    if (thread_count < 2) {
        return nullptr;
    }
    inspect_ahead_ptr a(new (std::nothrow) inspect_ahead);
    if (!a) {
        return nullptr;
    }
    a->request = &request;
    a->names = &names;
    a->known = names_known(names);
    a->complete = names_complete(names);
    a->next_file = first;
    a->taken = first;
    a->slot_count = 2 * thread_count;
    std::fill_n(a->slot_file, a->slot_count, -1);
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        return nullptr;
    }
    (void)pthread_attr_setstacksize(&attr, reader_stack_bytes);  // the default serves as well
    for (int i = 0; i < thread_count; ++i) {
        pthread_t reader;
        {
            std::lock_guard<std::mutex> hold(a->lock);
            ++a->live;
        }
        if (pthread_create(&reader, &attr, run_reader, a.get()) != 0) {
            std::lock_guard<std::mutex> hold(a->lock);
            --a->live;
            break;  // fewer readers still work; none means the loop reads alone
        }
        a->readers[a->reader_count++] = reader;
    }
    (void)pthread_attr_destroy(&attr);
    if (a->reader_count == 0) {
        return nullptr;
    }
    return a;
}

void names_read(inspect_ahead& a, const file_names& names) {
    const int64_t known = names_known(names);
    const int complete = names_complete(names);
    int wake = 0;
    {
        std::lock_guard<std::mutex> hold(a.lock);
        // Readers wait for names only when they have taken every one published.
        wake = (known != a.known && a.next_file >= a.known) || complete != a.complete;
        a.known = known;
        a.complete = complete;
    }
    if (wake) {
        a.slot_freed.notify_all();
    }
}

void take_inspected(inspect_ahead& a, int64_t n, inspected_file& out) {
    const auto slot = static_cast<int>(n % a.slot_count);
    {
        std::unique_lock<std::mutex> hold(a.lock);
        // With every reader gone, files no reader took are the loop's.
        a.slot_filled.wait(
            hold, [&] { return a.slot_file[slot] == n || (a.live == 0 && n >= a.next_file); });
        if (a.slot_file[slot] == n) {
            out = std::move(a.slots[slot]);
        } else {
            out.opened = inspect_in_loop;
        }
        a.slot_file[slot] = -1;
        a.taken = n + 1;
    }
    a.slot_freed.notify_one();  // one slot is free, for one reader
}

}  // namespace tunelisk
