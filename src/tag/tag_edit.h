#pragma once

#include "core/byte_stream.h"
#include "core/records.h"

namespace tunelisk {

// The values the options gave; a field counts only when its flag is on, so that a value may
// hold any bytes.
struct tag_changes {
    char title[tag_text_bytes + 1] = {};
    char artist[tag_text_bytes + 1] = {};
    char album[tag_text_bytes + 1] = {};
    char year[tag_year_bytes + 1] = {};
    char comment[tag_text_bytes + 1] = {};
    uint8_t track = 0;
    uint8_t genre = 0;
    int title_given = 0;
    int artist_given = 0;
    int album_given = 0;
    int year_given = 0;
    int comment_given = 0;
    int track_given = 0;
    int genre_given = 0;
};

// Shows the tag before it is stored, for the user to change; 0 to go on, or nonzero (its
// message printed) to leave the file untouched.
using tag_review = int (*)(const char* path, int file_number, int file_count, tag_v1& tag);

struct tag_edit {
    const tag_changes* changes = nullptr;  // null: none applied, and no review
    tag_review review = nullptr;           // null: stored without being shown
    int file_number = 0;                   // for the review's screen
    int file_count = 0;
    int delete_tag = 0;
    int keep_times = 0;
    int times_known = 0;  // whether `times` was read when the file was opened
    stream_times times = {};
};

// What an edit met: the first step that failed, or edit_done.
enum edit_result : int {
    edit_done = 0,
    edit_not_reviewed,    // the review stopped it; nothing written
    edit_write_failed,    // the tag was not written; errno in error
    edit_write_refused,   // not written: the file is no longer the one inspected
    edit_remove_failed,   // the tag was not removed; errno in error
    edit_remove_refused,  // not removed: the file is no longer the one inspected
    edit_times_failed,    // written or removed, but the times are not set back; errno in error
};

struct edit_outcome {
    int result = edit_done;
    int error = 0;        // the errno of a failed step
    int close_error = 0;  // the errno of a close that failed after the tag was written, or 0
    // After a change: a descriptor of the file, for the caller to flush to storage and close,
    // so that files edited one after another are made durable together; else -1.
    int kept_fd = -1;
    uint64_t kept_device = 0;  // the file system of kept_fd's file
};

// The edit of one inspected file, as one step: applies the changes, has them reviewed, locks
// and checks that the file is still the one inspected, writes or truncates (putting the old
// bytes back when a write fails), sets the times back with keep_times, and closes the stream.
// A changed file's data is flushed by the caller through outcome.kept_fd, or here when no
// descriptor can be kept. Returns outcome.result.
int edit_tag_file(media_file& file, const tag_edit& edit, edit_outcome& outcome);

// Copies the given option values over the tag, in the order that matters for the comment.
void apply_changes(const tag_changes& changes, tag_v1& tag);

}  // namespace tunelisk
