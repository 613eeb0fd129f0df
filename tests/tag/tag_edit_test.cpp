#include "tag/tag_edit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/fixtures.h"
#include "support/memory_file.h"
#include "support/run.h"
#include "tag/tag_file.h"

namespace tunelisk {
namespace {

using test::bytes;
using test::concat;
using test::junk;
using test::memory_file;
using test::tag_block;

tag_changes title_change(const char* title) {
    tag_changes changes;
    std::strncpy(changes.title, title, tag_text_bytes);
    changes.title_given = 1;
    return changes;
}

// What a review saw, and whether it lets the edit go on.
std::string reviewed_title;
int review_answer = 0;
int record_review(const char*, int, int, tag_v1& tag) {
    reviewed_title = tag.title;
    return review_answer;
}

// The review sees the options' changes already made; one that stops leaves every byte as it was.
TEST(EditTagFile, ReviewSeesTheChangesAndCanStopTheWrite) {
    const bytes original = concat({junk(300), tag_block("Old", "Artist")});
    for (int answer : {0, 1}) {
        SCOPED_TRACE(answer);
        memory_file m(original);
        load_tag(m.file);
        const tag_changes changes = title_change("New");
        tag_edit edit;
        edit.changes = &changes;
        edit.review = record_review;
        review_answer = answer;
        reviewed_title.clear();
        edit_outcome outcome;
        const int result = edit_tag_file(m.file, edit, outcome);
        EXPECT_EQ("New", reviewed_title);
        EXPECT_EQ(answer == 0 ? edit_done : edit_not_reviewed, result);
        EXPECT_EQ(result, outcome.result);
        const bytes written = concat({junk(300), tag_block("New", "Artist")});
        EXPECT_EQ(answer == 0 ? written : original, m.content);
        EXPECT_EQ(nullptr, m.stream.memory);  // closed either way
    }
}

// A file changed since it was inspected is refused by a write and by a removal alike, untouched.
TEST(EditTagFile, ChangedFileIsRefused) {
    const bytes original = concat({junk(300), tag_block("Old")});
    for (int delete_tag : {0, 1}) {
        SCOPED_TRACE(delete_tag);
        memory_file m(original);
        load_tag(m.file);
        m.content.push_back(0x55);  // another program appended a byte
        const bytes changed = m.content;
        const tag_changes changes = title_change("New");
        tag_edit edit;
        edit.changes = &changes;
        edit.delete_tag = delete_tag;
        edit_outcome outcome;
        EXPECT_EQ(delete_tag ? edit_remove_refused : edit_write_refused,
                  edit_tag_file(m.file, edit, outcome));
        EXPECT_EQ(changed, m.content);
    }
}

// Times that could not be read are not set back: the change is kept and the failure told. A
// removal that finds no tag changes nothing, so there is nothing to set back.
TEST(EditTagFile, TimesAreSetBackOnlyAfterAChange) {
    struct times_case {
        const char* name;
        bytes content;
        int delete_tag;
        int result;
        bytes after;
    };
    const times_case cases[] = {
        {"write", junk(300), 0, edit_times_failed, concat({junk(300), tag_block("New")})},
        {"removal", concat({junk(300), tag_block("Old")}), 1, edit_times_failed, junk(300)},
        {"nothing to remove", junk(300), 1, edit_done, junk(300)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        memory_file m(c.content);
        load_tag(m.file);
        const tag_changes changes = title_change("New");
        tag_edit edit;
        edit.changes = &changes;
        edit.delete_tag = c.delete_tag;
        edit.keep_times = 1;
        edit.times_known = 0;
        edit_outcome outcome;
        EXPECT_EQ(c.result, edit_tag_file(m.file, edit, outcome));
        EXPECT_EQ(c.result == edit_done ? 0 : EBADF, outcome.error);
        EXPECT_EQ(c.after, m.content);
    }
}

// The times read when the file was opened are the ones it has after the write.
TEST(EditTagFile, KeepsTheTimesOfARealFile) {
    test::temp_dir dir;
    const std::string path = dir.file("a.mp3");
    test::write_file(path, junk(300));
    const timespec old_times[2] = {{1000000000, 5}, {1100000000, 7}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), old_times, 0));
    byte_stream s;
    ASSERT_EQ(0, open_file_stream(s, path.c_str(), 1));
    tag_edit edit;
    edit.keep_times = 1;
    edit.times_known = read_stream_times(s, edit.times) == 0;
    media_file file = fresh_media_file();
    file.path = path.c_str();
    file.stream = &s;
    file.audio_bytes = stream_size(s);
    load_tag(file);
    const tag_changes changes = title_change("New");
    edit.changes = &changes;
    edit_outcome outcome;
    ASSERT_EQ(edit_done, edit_tag_file(file, edit, outcome)) << std::strerror(outcome.error);
    EXPECT_EQ(0, outcome.close_error);
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(300 + 128, st.st_size);
    EXPECT_EQ(old_times[1].tv_sec, st.st_mtim.tv_sec);
    EXPECT_EQ(old_times[1].tv_nsec, st.st_mtim.tv_nsec);
    EXPECT_EQ(old_times[0].tv_sec, st.st_atim.tv_sec);
}

}  // namespace
}  // namespace tunelisk
