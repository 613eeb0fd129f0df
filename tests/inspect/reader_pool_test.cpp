#include "inspect/reader_pool.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run.h"

namespace tunelisk {
namespace {

using test::bytes;
using test::concat;
using test::frames;
using test::temp_dir;
using test::write_file;

// Files of every kind, long ones early so that later, short ones finish first on other
// threads, and more of them than the readers hold in hand at once.
struct pool_files {
    temp_dir dir;
    std::vector<std::string> names;
    std::vector<char*> paths;
    explicit pool_files(int count) {
        for (int i = 0; i < count; ++i) {
            const std::string name = dir.file("f" + std::to_string(i) + ".mp3");
            if (i % 5 == 3) {
                names.push_back(name + ".missing");
                continue;
            }
            const int frame_count = i % 7 == 0 ? 3000 : 8 + i;
            // Some with junk inside, which -C lists.
            const bytes audio =
                i % 4 == 1 ? concat({frames(frame_count), test::junk(50), frames(frame_count)})
                           : frames(frame_count);
            write_file(name, i % 2 == 0 ? concat({audio, test::tag_block("T")}) : audio);
            names.push_back(name);
        }
        for (std::string& name : names) {
            paths.push_back(name.data());
        }
        names_from_arguments(given, paths.data(), static_cast<int>(paths.size()));
    }
    file_names given;
};

inspect_request view_settings(scan_depth depth, int check = 0) {
    inspect_request request;
    request.depth = depth;
    request.check = check;
    return request;
}

// What the loop would find reading the file itself.
inspected_file read_alone(const inspect_request& settings, const char* path) {
    byte_stream s;
    inspected_file found;
    if (open_for_inspection(s, path, settings, found) == 0) {
        inspect_opened(s, settings, found);
        found.file.stream = nullptr;
    }
    return found;
}

// Also with more readers asked for than the pool holds, and with -C's problems carried over.
TEST(ReaderPool, RecordsComeInTheOrderOfTheNames) {
    pool_files files(60);
    struct pool_case {
        scan_depth depth;
        int check;
        int threads;
    };
    for (const pool_case c :
         {pool_case{scan_depth::sampled, 0, 4}, pool_case{scan_depth::full, 0, 4},
          pool_case{scan_depth::full, 1, 4 * reader_thread_limit}}) {
        SCOPED_TRACE(static_cast<int>(c.depth) * 1000 + c.threads);
        const inspect_request settings = view_settings(c.depth, c.check);
        const int count = static_cast<int>(files.paths.size());
        inspect_ahead_ptr pool = start_inspecting(settings, files.given, 0, c.threads);
        ASSERT_TRUE(pool);
        for (int n = 0; n < count; ++n) {
            SCOPED_TRACE(files.names[n]);
            inspected_file got;
            take_inspected(*pool, n, got);
            const inspected_file want = read_alone(settings, files.paths[n]);
            EXPECT_EQ(want.opened, got.opened);
            EXPECT_EQ(want.open_errno, got.open_errno);
            EXPECT_EQ(0, got.read_errno);
            EXPECT_STREQ(files.paths[n], got.file.path);
            EXPECT_EQ(nullptr, got.file.stream);  // closed once inspected
            EXPECT_EQ(want.file.tag_found, got.file.tag_found);
            EXPECT_EQ(want.file.header_found, got.file.header_found);
            EXPECT_EQ(want.file.frame_count, got.file.frame_count);
            EXPECT_EQ(want.file.scanned, got.file.scanned);
            EXPECT_EQ(want.file.check.problems.count, got.file.check.problems.count);
            if (c.check != 0 && n % 4 == 1 && n % 5 != 3) {
                ASSERT_EQ(1, got.file.check.problems.count);
                EXPECT_EQ(problem_code::junk, got.file.check.problems.items[0].code);
            }
            if (n % 5 == 3) {
                EXPECT_EQ(ENOENT, got.open_errno);
            }
        }
    }
}

TEST(ReaderPool, DroppedBeforeTheLastFileStopsItsReaders) {
    pool_files files(40);
    // Records left in the slots hold problem lists, freed with the pool.
    const inspect_request settings = view_settings(scan_depth::full, 1);
    for (int taken : {0, 1, 7}) {
        SCOPED_TRACE(taken);
        inspect_ahead_ptr pool = start_inspecting(settings, files.given, 0, 8);
        ASSERT_TRUE(pool);
        for (int n = 0; n < taken; ++n) {
            inspected_file got;
            take_inspected(*pool, n, got);
            EXPECT_STREQ(files.paths[n], got.file.path);
        }
        pool.reset();  // waits for readers that may be mid-file or waiting for a slot
    }
}

TEST(ReaderPool, NothingToOverlapStartsNoReader) {
    pool_files files(3);
    const inspect_request settings = view_settings(scan_depth::sampled);
    EXPECT_FALSE(start_inspecting(settings, files.given, 2, 8));
    EXPECT_FALSE(start_inspecting(settings, files.given, 0, 1));
    EXPECT_TRUE(start_inspecting(settings, files.given, 0, 2));
}

}  // namespace
}  // namespace tunelisk
