#include "cli/repair_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cli/progress.h"
#include "cli/stop_signals.h"
#include "core/byte_stream.h"
#include "core/exit_bits.h"
#include "core/terminal_text.h"
#include "format/json_report.h"
#include "format/repair_report.h"
#include "inspect/header_check.h"
#include "inspect/inspect_file.h"
#include "mpeg/encoder_header.h"
#include "mpeg/frame_header.h"
#include "mpeg/header_rebuild.h"
#include "mpeg/stream_scan.h"

namespace tunelisk {

// The copy being written: its folder, its temporary name there and its descriptor. One dropped
// before it was named leaves nothing.
struct copy_target {
    int dir_fd = -1;
    int fd = -1;
    std::string name;                   // the input's last component
    std::string temp_name;              // in the folder, until the copy has its name
    std::string path;                   // the folder and name, as reported
    int64_t reserved = 0;               // the room taken, or the bytes written, when more
    std::unique_ptr<uint8_t[]> buffer;  // the bytes on their way

    copy_target() = default;
    copy_target(const copy_target&) = delete;
    copy_target& operator=(const copy_target&) = delete;
    ~copy_target() {
        if (fd >= 0) {
            (void)close(fd);
        }
        if (!temp_name.empty()) {
            (void)unlinkat(dir_fd, temp_name.c_str(), 0);
        }
        if (dir_fd >= 0) {
            (void)close(dir_fd);
        }
    }
};

namespace {

constexpr const char write_error_message[] = "Error writing repaired copy %s: %s\n";
constexpr const char vbri_message[] = "%s: cannot rebuild a VBRI header\n";
constexpr const char no_audio_message[] = "%s: no MPEG audio to copy\n";
constexpr const char changed_reason[] = "the file changed while it was being copied";

// Decoders start the output this many samples late: a copy whose last frames are not the
// encoder's pads by it, so that they give every sample the frames hold.
constexpr int32_t decoder_delay_samples = 529;

// Why a copy failed: errno's value, or a text of ours.
struct copy_failure {
    int error = 0;
    const char* reason = nullptr;
};

std::string last_component(const char* path) {
    std::string p(path);
    while (p.size() > 1 && p.back() == '/') {
        p.pop_back();
    }
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// A new name that nothing else uses, made O_EXCL, so that no file there is ever opened.
int create_temporary(copy_target& t, copy_failure& why) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        t.temp_name =
            ".tunelisk-" + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
        t.fd = openat(t.dir_fd, t.temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (t.fd >= 0) {
            return 0;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    why.error = errno;
    t.temp_name.clear();
    return -1;
}

int write_all(int fd, int64_t at, const uint8_t* from, int64_t n, copy_failure& why) {
    while (n > 0) {
        const ssize_t put = pwrite(fd, from, static_cast<size_t>(n), at);
        if (put <= 0) {
            why.error = put < 0 ? errno : EIO;
            return -1;
        }
        from += put;
        at += put;
        n -= put;
    }
    return 0;
}

// Copies the input's bytes [from, from + n) to the copy at `to` through one buffer, a step at a
// time, so that a stop signal ends it soon. Read and written, not copied by the kernel: measured,
// copy_file_range at offsets that are not the pages' costs twice as much.
int copy_range(copy_target& t, int in_fd, int64_t from, int64_t n, int64_t to, copy_failure& why) {
    constexpr int64_t buffer_bytes = int64_t{1} << 20;
    if (!t.buffer && n > 0) {
        t.buffer.reset(new (std::nothrow) uint8_t[buffer_bytes]);
        if (!t.buffer) {
            why.error = ENOMEM;
            return -1;
        }
    }
    while (n > 0) {
        if (stop_signal() != 0) {
            why.error = EINTR;
            return -1;
        }
        const ssize_t got =
            pread(in_fd, t.buffer.get(), static_cast<size_t>(std::min(n, buffer_bytes)), from);
        if (got <= 0) {
            why.error = got < 0 ? errno : 0;
            why.reason = got < 0 ? nullptr : changed_reason;
            return -1;
        }
        if (write_all(t.fd, to, t.buffer.get(), got, why) != 0) {
            return -1;
        }
        from += got;
        to += got;
        n -= got;
    }
    return 0;
}

// The header frame the copy starts its stream with, and how it is made.
struct header_plan {
    int kind;  // 0 none, 1 the input's rebuilt, 2 the input's as it is (VBRI), 3 a new Xing
    int length;
    frame_fields fields;
    uint8_t bytes[longest_frame_bytes];
};

enum : int { header_none = 0, header_rebuilt = 1, header_kept = 2, header_added = 3 };

int plan_header(const media_file& file, header_plan& plan, copy_failure& why) {
    plan.fields = file.first_frame;
    plan.length = 0;
    const encoder_header_kind k = file.encoder.kind;
    if (k == encoder_header_kind::none) {
        plan.kind = audio_rate_varies(file) ? header_added : header_none;
        plan.length = plan.kind == header_added ? new_xing_frame_bytes(file.first_frame) : 0;
        return 0;
    }
    plan.kind = k == encoder_header_kind::vbri ? header_kept : header_rebuilt;
    plan.length = frame_bytes(file.first_frame);
    byte_stream& s = *file.stream;
    if (skip_to(s, file.stream_start) != 0 ||
        read_bytes(s, plan.bytes, plan.length) != plan.length) {
        why.error = stream_error(s) != 0 ? stream_error(s) : 0;
        why.reason = why.error != 0 ? nullptr : changed_reason;
        return -1;
    }
    return 0;
}

// The audio frames written, their bytes and their TOC.
struct copied_frames {
    int64_t count = 0;
    int64_t bytes = 0;
    uint8_t toc[toc_entries];
};

// Calls keep(from, to) for each stretch of [from, audio_end) that the copy keeps, in order: the
// junk and the cut frame the check found left out. 0, or the first nonzero that keep returned.
template <typename keeper>
int each_kept_stretch(const media_file& file, int64_t from, keeper keep) {
    const problem_list& found = file.check.problems;
    int64_t at = from;
    for (int64_t i = 0; i < found.count && at < file.audio_end; ++i) {
        const check_problem& p = found.items[i];
        int64_t bytes = 0;
        if (p.offset < 0 || !dropped_bytes(file, p, bytes) || p.offset + bytes <= at) {
            continue;
        }
        if (p.offset > at) {
            const int kept = keep(at, std::min(p.offset, file.audio_end));
            if (kept != 0) {
                return kept;
            }
        }
        at = p.offset + bytes;
    }
    return at < file.audio_end ? keep(at, file.audio_end) : 0;
}

// The frames as the check counted them, copied stretch by stretch with no walk of their own:
// when the check kept every problem, took every frame's bytes and built their TOC, and the
// stretches hold those bytes exactly. `written`: the bytes a sink put at out_at as the check
// took them, which are not written again when they are all of them. 1 when it could, 0 when the
// frames need the walk, -1 on a failure.
int copy_counted_frames(const media_file& file, copy_target& t, int64_t from, int64_t out_at,
                        int64_t written, copied_frames& got, copy_failure& why) {
    const stream_check& c = file.check;
    if (!c.toc_built || c.frames_bytes < 0 || c.problems.not_kept != 0) {
        return 0;
    }
    int64_t kept = 0;
    (void)each_kept_stretch(file, from, [&](int64_t a, int64_t b) {
        kept += b - a;
        return 0;
    });
    if (kept != c.frames_bytes) {
        return 0;
    }
    const int copied =
        written == kept ? 0 : each_kept_stretch(file, from, [&](int64_t a, int64_t b) {
            if (copy_range(t, file.stream->fd, a, b - a, out_at, why) != 0) {
                return -1;
            }
            out_at += b - a;
            return 0;
        });
    if (copied != 0) {
        return -1;
    }
    got.count = audio_frame_count(file);
    got.bytes = kept;
    std::memcpy(got.toc, c.toc, sizeof got.toc);
    return 1;
}

// The copy holds what the check read only if nothing wrote to the input since its open: any write
// moves its change time, which no program can set back.
int unchanged_since_open(const byte_stream& s, copy_failure& why) {
    struct stat st;
    if (fstat(s.fd, &st) != 0) {
        why.error = errno;
        return -1;
    }
    const auto same = [](const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    if (st.st_size != s.open_size || !same(st.st_mtim, s.open_times.modification) ||
        !same(st.st_ctim, s.open_change_time)) {
        why.reason = changed_reason;
        return -1;
    }
    return 0;
}

// Copies the input's frames after its header frame: as the check counted them when it could,
// else by a walk of their own, for their count and the TOC, each stretch of frames that follow
// one another once it ends. Junk and a cut frame are left behind.
int copy_frames(const media_file& file, copy_target& t, int64_t out_at, int64_t written,
                copied_frames& got, copy_failure& why) {
    media_file walk{};
    walk.stream = file.stream;
    walk.audio_end = file.audio_end;
    walk.walk_version_id = file.first_frame.version_id;
    walk.walk_sampling_index = file.first_frame.sampling_index;
    byte_stream& s = *file.stream;
    const int has_header = file.encoder.kind != encoder_header_kind::none;
    const int64_t from = file.stream_start + (has_header ? frame_bytes(file.first_frame) : 0);
    const int counted = copy_counted_frames(file, t, from, out_at, written, got, why);
    if (counted != 0) {
        return counted > 0 ? 0 : -1;
    }
    const int64_t expected = audio_frame_count(file);
    (void)skip_to(s, from);
    int64_t run_from = from;
    int64_t run_to = from;
    toc_builder toc;
    start_toc(toc);
    walk_step step;
    int ended = 0;
    while (step_to_next_frame(walk, &step) != 0) {
        // A long first stretch is copied only once it ends: a stop signal is looked for here too.
        if ((got.count & 0xFFFF) == 0 && stop_signal() != 0) {
            why.error = EINTR;
            ended = -1;
            break;
        }
        const int64_t end = position(s);
        if (step.frame_start != run_to) {
            if (copy_range(t, s.fd, run_from, run_to - run_from, out_at, why) != 0) {
                ended = -1;
                break;
            }
            out_at += run_to - run_from;
            run_from = step.frame_start;
        }
        frame_fields f;
        (void)decode_header_bytes(step.header, f);  // the walk accepted it
        add_toc_frame(toc, bitrate_kbps(f));
        got.bytes += end - step.frame_start;
        run_to = end;
        ++got.count;
    }
    if (ended != 0) {
        return -1;
    }
    finish_toc(toc, got.toc);
    if (stream_error(s) != 0) {
        why.error = stream_error(s);
        return -1;
    }
    if (got.count != expected) {
        why.reason = changed_reason;
        return -1;
    }
    return copy_range(t, s.fd, run_from, run_to - run_from, out_at, why);
}

// 1 when the input's music CRC verified exactly the frames that the copy holds: the encoder
// wrote those very frames, so the copy may say their length and keep its padding.
int music_verified_exactly(const media_file& file, int64_t frames_bytes) {
    const stream_check& c = file.check;
    if (!file.encoder.extension_found || !c.music_crc_checked || c.music_crc_ok != 1) {
        return 0;
    }
    const int64_t range = file.encoder.music_bytes - frame_bytes(file.first_frame);
    return c.music_length_off > 0 || range == frames_bytes;
}

void fill_header(const media_file& file, header_plan& plan, const copied_frames& got,
                 repair_result& r) {
    const int64_t stream_bytes = plan.length + got.bytes;
    const encoder_header& h = file.encoder;
    const int exact = music_verified_exactly(file, got.bytes);
    header_counts counts;
    counts.audio_frames = got.count;
    counts.stream_bytes = stream_bytes;
    counts.toc = got.toc;
    // A damaged input's CRC, not verified, then runs over the copy's frames and fails there:
    // the copy says so itself instead of leaving its audio unchecked.
    const int own_length = exact || file.check.verdict == check_verdict::damaged;
    counts.music_bytes = own_length ? stream_bytes : h.music_bytes;
    const int same_frames = exact || (h.frames_given && h.frames == got.count);
    counts.padding = same_frames ? h.encoder_padding : decoder_delay_samples;
    if (plan.kind == header_rebuilt) {
        (void)rebuild_xing_frame(plan.bytes, plan.length, plan.fields, counts, r.header);
    } else if (plan.kind == header_added) {
        build_xing_frame(plan.fields, counts, plan.bytes);
        r.xing_added = 1;
    }
}

// Room for the copy taken at once, which costs less than a block at a time and finds a full
// disk before any byte is written; what the copy does not fill is cut off at the end. Only a
// want of room fails; a file system that cannot take room ahead is written as is.
int reserve_room(copy_target& t, int64_t most, copy_failure& why) {
    if (most > 0 && fallocate(t.fd, 0, 0, static_cast<off_t>(most)) != 0 &&
        (errno == ENOSPC || errno == EDQUOT || errno == EFBIG || errno == EIO)) {
        why.error = errno;
        return -1;
    }
    t.reserved = std::max(t.reserved, most);
    return 0;
}

// Writes the whole copy under its temporary name: the tags in front, the header frame, the
// frames, the blocks after the audio. `written`: the frames' bytes a sink put at frames_at
// already, or -1.
int write_copy(const media_file& file, copy_target& t, int64_t frames_at_given, int64_t written,
               repair_result& r, copy_failure& why) {
    auto plan = std::make_unique<header_plan>();
    if (plan_header(file, *plan, why) != 0) {
        return -1;
    }
    const int in_fd = file.stream->fd;
    const int64_t front = file.front_tags_bytes;
    if (t.reserved == 0) {
        int64_t most = file.size_bytes + plan->length;
        const problem_list& found = file.check.problems;
        for (int64_t i = 0; i < found.count; ++i) {
            int64_t bytes = 0;
            most -= dropped_bytes(file, found.items[i], bytes) ? bytes : 0;
        }
        if (reserve_room(t, most, why) != 0) {
            return -1;
        }
    }
    if (copy_range(t, in_fd, 0, front, 0, why) != 0) {
        return -1;
    }
    copied_frames got;
    const int64_t frames_at = front + plan->length;
    if (copy_frames(file, t, frames_at, frames_at == frames_at_given ? written : -1, got, why) !=
        0) {
        return -1;
    }
    fill_header(file, *plan, got, r);
    if (plan->length > 0 && write_all(t.fd, front, plan->bytes, plan->length, why) != 0) {
        return -1;
    }
    const int64_t tail = file.size_bytes - file.audio_end;
    const int64_t tail_at = frames_at + got.bytes;
    if (copy_range(t, in_fd, file.audio_end, tail, tail_at, why) != 0) {
        return -1;
    }
    if (tail_at + tail < t.reserved && ftruncate(t.fd, static_cast<off_t>(tail_at + tail)) != 0) {
        why.error = errno;
        return -1;
    }
    return unchanged_since_open(*file.stream, why);
}

// The input's permission bits, set-id bits left out, and its times as they were at its open.
int carry_attributes(const media_file& file, copy_target& t, copy_failure& why) {
    struct stat st;
    if (fstat(file.stream->fd, &st) != 0 || fchmod(t.fd, st.st_mode & 0777) != 0) {
        why.error = errno;
        return -1;
    }
    const timespec times[2] = {file.stream->open_times.access,
                               file.stream->open_times.modification};
    if (futimens(t.fd, times) != 0) {
        why.error = errno;
        return -1;
    }
    return 0;
}

// Gives the flushed copy its name only if nothing has it. A file system without
// RENAME_NOREPLACE gets a hard link, which fails as well on an existing name.
int name_copy(copy_target& t, copy_failure& why) {
    if (stop_signal() != 0) {
        why.error = EINTR;
        return -1;
    }
    if (renameat2(t.dir_fd, t.temp_name.c_str(), t.dir_fd, t.name.c_str(), RENAME_NOREPLACE) == 0) {
        t.temp_name.clear();
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        why.error = errno;
        return -1;
    }
    if (linkat(t.dir_fd, t.temp_name.c_str(), t.dir_fd, t.name.c_str(), 0) != 0) {
        why.error = errno;
        return -1;
    }
    (void)unlinkat(t.dir_fd, t.temp_name.c_str(), 0);  // the name now holds the copy
    t.temp_name.clear();
    return 0;
}

// Leaves nothing of a copy that failed: its temporary name, and the name it was given when the
// folder's flush failed after it.
void discard(copy_target& t, int named) {
    if (t.fd >= 0) {
        (void)close(t.fd);
        t.fd = -1;
    }
    if (!t.temp_name.empty()) {
        (void)unlinkat(t.dir_fd, t.temp_name.c_str(), 0);
        t.temp_name.clear();
    }
    if (named) {
        (void)unlinkat(t.dir_fd, t.name.c_str(), 0);
        (void)fsync(t.dir_fd);
    }
}

// Inspects the written copy as any file is inspected, through its temporary name.
int inspect_copy(const run_settings& settings, copy_target& t, inspected_file& found,
                 byte_stream& s, std::string& temp_path, copy_failure& why) {
    temp_path = std::string(settings.repair_dir) + "/" + t.temp_name;
    inspect_request request = settings.request;
    request.toc = 0;  // the copy's frames are not copied again
    if (open_for_inspection(s, temp_path.c_str(), request, found) != 0) {
        why.error = found.open_errno != 0 ? found.open_errno : EIO;
        return -1;
    }
    inspect_opened(s, request, found);
    found.file.path = nullptr;  // the name goes once the copy has its own
    found.file.stream = nullptr;
    if (found.read_errno != 0) {
        why.error = found.read_errno;
        return -1;
    }
    return 0;
}

// The copy's life: made, written, checked, flushed, named. 0, or -1 with nothing left in the
// folder and the reason in why. `sink`: the one that began t as the input was checked, or null.
int make_copy(const run_settings& settings, const media_file& file, copy_target& t,
              const repair_sink* sink, repair_result& r, inspected_file& copy,
              byte_stream& copy_stream, copy_failure& why) {
    if (sink == nullptr) {
        struct stat st;
        if (fstatat(t.dir_fd, t.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            why.error = EEXIST;
            return -1;
        }
        if (create_temporary(t, why) != 0) {
            return -1;
        }
    } else if (sink->failed_errno != 0) {
        why.error = sink->failed_errno;
        discard(t, 0);
        return -1;
    }
    const int64_t frames_at = sink != nullptr ? sink->frames_at : -1;
    const int64_t written = sink != nullptr ? sink->taken : -1;
    std::string temp_path;
    int ok = write_copy(file, t, frames_at, written, r, why) == 0 &&
             inspect_copy(settings, t, copy, copy_stream, temp_path, why) == 0 &&
             carry_attributes(file, t, why) == 0;
    (void)close_stream(copy_stream);  // only read
    if (ok && fsync(t.fd) != 0) {
        why.error = errno;
        ok = 0;
    }
    if (ok) {
        const int closed = close(t.fd);
        t.fd = -1;
        if (closed != 0) {
            why.error = errno;
            ok = 0;
        }
    }
    if (!ok || name_copy(t, why) != 0) {
        discard(t, 0);
        return -1;
    }
    if (fsync(t.dir_fd) != 0) {
        why.error = errno;
        discard(t, 1);
        return -1;
    }
    return 0;
}

int report(const run_settings& settings, const media_file& file, const repair_result& r,
           std::FILE* out) {
    if (settings.json_output) {
        print_json_repair(file, r, out);
    } else {
        print_repair_lines(file, r, out, settings.report.shown);
    }
    return r.copy != nullptr && r.copy->check.verdict == check_verdict::damaged ? exit_damaged : 0;
}

// A file the copy cannot mend: its message on standard error, the record with no copy.
int refuse(const run_settings& settings, const media_file& file, const char* message,
           std::FILE* out) {
    print_naming(message_stream(), settings.message_shown, message, file.path);
    repair_result r;
    r.state = repair_state::not_copied;
    (void)report(settings, file, r, out);
    return exit_write_failed;
}

// A copy's folder and names: DIR/NAME, NAME the input's last component.
void name_target(const run_settings& settings, const char* input, copy_target& t) {
    t.name = last_component(input);
    const std::string dir(settings.repair_dir);
    t.path = dir + (dir.empty() || dir.back() == '/' ? "" : "/") + t.name;
}

// 1 when the first frame and the fourth, the two the stream's start was found by, differ in
// bit rate.
int rate_varies_at_start(const media_file& file) {
    return bitrate_kbps(file.first_frame) != bitrate_kbps(file.header);
}

// 1 when what the check has seen before its walk already calls for a copy: junk in front, a
// rate that changes in the first frames with no header to give the length, a broken tag CRC. A
// VBRI header may yet be refused.
int copy_is_certain(const media_file& file) {
    const encoder_header& h = file.encoder;
    if (file.header_found == 0 || h.kind == encoder_header_kind::vbri) {
        return 0;
    }
    const int junk_in_front =
        file.stream_start > file.front_tags_bytes && !file.check.leading_zeros;
    const int varies = h.kind == encoder_header_kind::none && rate_varies_at_start(file);
    return junk_in_front || varies || (h.extension_found && !h.tag_crc_ok);
}

int begin_copy(frames_sink& base, const media_file& file) {
    auto& sink = static_cast<repair_sink&>(base);
    drop_begun_copy(sink);
    if (sink.settings == nullptr || !copy_is_certain(file)) {
        return 0;
    }
    auto t = std::make_unique<copy_target>();
    name_target(*sink.settings, file.path, *t);
    t->dir_fd = open(sink.settings->repair_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    copy_failure why;
    // Whatever fails here fails again, and is reported, when the copy is made after the check.
    if (t->dir_fd < 0 || fstatat(t->dir_fd, t->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
        create_temporary(*t, why) != 0) {
        return 0;
    }
    // As plan_header will have it: a stream of one rate without a header gets none.
    const int header = file.encoder.kind != encoder_header_kind::none
                           ? frame_bytes(file.first_frame)
                       : rate_varies_at_start(file) ? new_xing_frame_bytes(file.first_frame)
                                                    : 0;
    const int64_t size = size_at_open(*file.stream);
    if (reserve_room(*t, size + header - (file.stream_start - file.front_tags_bytes), why) != 0) {
        return 0;
    }
    sink.begun = std::move(t);
    sink.begun_for = &file;
    sink.frames_at = file.front_tags_bytes + header;
    sink.taken = 0;
    sink.failed_errno = 0;
    return 1;
}

void take_frames(frames_sink& base, const uint8_t* bytes, int64_t n) {
    auto& sink = static_cast<repair_sink&>(base);
    copy_failure why;
    if (sink.failed_errno == 0 &&
        write_all(sink.begun->fd, sink.frames_at + sink.taken, bytes, n, why) != 0) {
        sink.failed_errno = why.error;
    }
    sink.taken += n;
    sink.begun->reserved = std::max(sink.begun->reserved, sink.frames_at + sink.taken);
}

}  // namespace

repair_sink::repair_sink() : frames_sink{begin_copy, take_frames} {}

repair_sink::~repair_sink() = default;

void start_repair_sink(repair_sink& sink, const run_settings& settings) {
    sink.settings = &settings;
}

void drop_begun_copy(repair_sink& sink) {
    sink.begun.reset();
    sink.begun_for = nullptr;
}

int repair_to_copy(const run_settings& settings, media_file& file, repair_sink& sink,
                   std::FILE* out) {
    std::unique_ptr<copy_target> begun;
    if (sink.begun_for == &file) {
        begun = std::move(sink.begun);
    }
    drop_begun_copy(sink);  // the copy is this file's to finish, or to remove on the way out
    repair_result r;
    if (file.header_found == 0) {
        return refuse(settings, file, no_audio_message, out);
    }
    if (file.check.verdict == check_verdict::ok) {
        return report(settings, file, r, out);
    }
    header_mismatch found[mismatch_field_count];
    if (file.encoder.kind == encoder_header_kind::vbri && find_header_mismatches(file, found) > 0) {
        return refuse(settings, file, vbri_message, out);
    }
    auto fresh = begun ? nullptr : std::make_unique<copy_target>();
    copy_target& t = begun ? *begun : *fresh;
    copy_failure why;
    if (!begun) {
        name_target(settings, file.path, t);
        t.dir_fd = open(settings.repair_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    inspected_file copy;
    byte_stream copy_stream;
    const int made = t.dir_fd >= 0 ? make_copy(settings, file, t, begun ? &sink : nullptr, r, copy,
                                               copy_stream, why)
                                   : (why.error = errno, -1);
    if (made != 0) {
        const char* reason = why.reason != nullptr ? why.reason : std::strerror(why.error);
        print_showing_both(message_stream(), settings.message_shown, write_error_message,
                           t.path.c_str(), reason);
        r = repair_result{};
        r.state = repair_state::not_copied;
        (void)report(settings, file, r, out);
        return exit_write_failed;
    }
    r.state = repair_state::repaired;
    r.copy_path = t.path.c_str();
    r.copy = &copy.file;
    return report(settings, file, r, out);
}

}  // namespace tunelisk
