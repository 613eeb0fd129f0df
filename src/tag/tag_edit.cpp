#include "tag/tag_edit.h"

#include <cerrno>
#include <cstring>

#include "tag/tag_file.h"

namespace tunelisk {

namespace {

// The step's code when result is a failure of store_tag or remove_tag.
int failed_step(int result, int refused, int failed, edit_outcome& outcome) {
    if (result == tag_file_changed) {
        return refused;
    }
    outcome.error = errno;
    return failed;
}

// 0, or edit_times_failed with its errno.
int set_times_back(byte_stream& stream, const tag_edit& edit, edit_outcome& outcome) {
    if (!edit.keep_times) {
        return edit_done;
    }
    if (!edit.times_known) {
        errno = EBADF;  // they could not be read when the file was opened
    } else if (set_stream_times(stream, edit.times) == 0) {
        return edit_done;
    }
    outcome.error = errno;
    return edit_times_failed;
}

// The times are set back only after a change, so that nothing else's change to the file is
// hidden: a file without a tag is left as it was.
int remove_step(media_file& file, const tag_edit& edit, edit_outcome& outcome, int& changed) {
    const int had_tag = file.tag_found;
    const int result = remove_tag(file);
    if (result != 0) {
        return failed_step(result, edit_remove_refused, edit_remove_failed, outcome);
    }
    changed = had_tag;
    return had_tag ? set_times_back(*file.stream, edit, outcome) : edit_done;
}

int store_step(media_file& file, const tag_edit& edit, edit_outcome& outcome, int& stored) {
    const int result = store_tag(file);
    if (result != 0) {
        return failed_step(result, edit_write_refused, edit_write_failed, outcome);
    }
    stored = 1;
    return set_times_back(*file.stream, edit, outcome);
}

// Keeps a changed file's descriptor for the caller's flush, or flushes it now; the result, or
// the failed write or removal when that flush fails.
int keep_for_flush(byte_stream& stream, const tag_edit& edit, edit_outcome& outcome, int result) {
    outcome.kept_fd = keep_descriptor(stream);
    outcome.kept_device = stream.device;
    if (outcome.kept_fd >= 0 || sync_stream(stream, edit.keep_times) == 0) {
        return result;
    }
    outcome.error = errno;
    return edit.delete_tag ? edit_remove_failed : edit_write_failed;
}

int change_step(media_file& file, const tag_edit& edit, edit_outcome& outcome, int& stored,
                int& changed) {
    if (edit.changes != nullptr) {
        apply_changes(*edit.changes, file.tag);
        if (edit.review != nullptr &&
            edit.review(file.path, edit.file_number, edit.file_count, file.tag) != 0) {
            return edit_not_reviewed;
        }
    }
    // Truncating the open descriptor leaves no moment in which the name could point elsewhere.
    const int result = edit.delete_tag ? remove_step(file, edit, outcome, changed)
                                       : store_step(file, edit, outcome, stored);
    changed |= stored;
    return changed ? keep_for_flush(*file.stream, edit, outcome, result) : result;
}

}  // namespace

int edit_tag_file(media_file& file, const tag_edit& edit, edit_outcome& outcome) {
    outcome = {};
    int stored = 0;
    int changed = 0;
    outcome.result = change_step(file, edit, outcome, stored, changed);
    // Some file systems report a failed write only when the file is closed; after a removal or
    // a failure there is nothing new to lose.
    if (close_stream(*file.stream) != 0 && stored) {
        outcome.close_error = errno;
    }
    return outcome.result;
}

void apply_changes(const tag_changes& changes, tag_v1& tag) {
    if (changes.title_given) {
        std::memcpy(tag.title, changes.title, tag_text_bytes);
    }
    if (changes.artist_given) {
        std::memcpy(tag.artist, changes.artist, tag_text_bytes);
    }
    if (changes.album_given) {
        std::memcpy(tag.album, changes.album, tag_text_bytes);
    }
    if (changes.comment_given) {
        std::memcpy(tag.comment, changes.comment, tag_text_bytes);
    }
    if (changes.track_given) {
        set_track(tag, changes.track);
    }
    if (changes.year_given) {
        std::memcpy(tag.year, changes.year, tag_year_bytes);
    }
    if (changes.genre_given) {
        tag.genre = changes.genre;
    }
}

}  // namespace tunelisk
