#include "inspect/file_names.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "inspect/reader_pool.h"
#include "support/fixtures.h"
#include "support/run.h"

namespace tunelisk {
namespace {

using test::temp_dir;

// Every name of the list, taken as the loop takes them; the last take's result in end.
std::vector<std::string> take_all(file_names& names, int& end) {
    std::vector<std::string> taken;
    for (int64_t n = 0;; ++n) {
        const char* name = nullptr;
        end = take_name(names, n, name);
        if (end != name_taken) {
            return taken;
        }
        taken.emplace_back(name);
    }
}

std::vector<std::string> read_list(const std::string& bytes, int& end) {
    temp_dir dir;
    test::write_file(dir.file("list"), test::bytes(bytes.begin(), bytes.end()));
    file_names names;
    EXPECT_EQ(0, open_name_list(names, dir.file("list").c_str()));
    std::vector<std::string> taken = take_all(names, end);
    close_name_list(names);
    return taken;
}

TEST(FileNames, CutAtEveryNul) {
    using list = std::vector<std::string>;
    struct list_case {
        const char* name;
        std::string bytes;
        list names;
    };
    const std::string odd = "-t X.mp3";
    const list_case cases[] = {
        {"empty list", "", {}},
        {"last NUL", std::string("a\0b\0", 4), {"a", "b"}},
        {"no last NUL", std::string("a\0b", 3), {"a", "b"}},
        {"empty names kept", std::string("\0a\0\0", 4), {"", "a", ""}},
        {"only a NUL", std::string("\0", 1), {""}},
        {"newlines and dashes are bytes", odd + '\0' + "x\ny" + '\0', {odd, "x\ny"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int end = name_taken;
        EXPECT_EQ(c.names, read_list(c.bytes, end));
        EXPECT_EQ(names_ended, end);
    }
}

// Names kept in the ring stay where they are while later ones wrap around its end, and one too
// long to keep is cut to the longest kept, so that its open fails as the whole name's would.
TEST(FileNames, LongNamesWrapAndTheLongestIsCut) {
    std::string bytes;
    std::vector<std::string> want;
    for (int i = 0; i < 12; ++i) {
        want.push_back(std::string(50000 + i, static_cast<char>('a' + i)));
        bytes += want.back() + '\0';
    }
    bytes += std::string(longest_name_bytes + 10, 'z') + '\0' + "after";
    want.push_back(std::string(longest_name_bytes, 'z'));
    want.push_back("after");
    int end = name_taken;
    const std::vector<std::string> got = read_list(bytes, end);
    EXPECT_EQ(names_ended, end);
    // Lengths and first bytes: a failure shows them, not megabytes of letters.
    auto outline = [](const std::vector<std::string>& names) {
        std::vector<std::pair<size_t, char>> shape;
        for (const std::string& name : names) {
            shape.emplace_back(name.size(), name.empty() ? '\0' : name[0]);
        }
        return shape;
    };
    ASSERT_EQ(outline(want), outline(got));
    EXPECT_TRUE(want == got);
    EXPECT_EQ(-1, open(want[12].c_str(), O_RDONLY));
    EXPECT_EQ(ENAMETOOLONG, errno);
}

TEST(FileNames, ArgumentsAreTheNamesAsGiven) {
    std::string a = "-x", b;
    char* words[] = {a.data(), b.data()};
    file_names names;
    names_from_arguments(names, words, 2);
    int end = name_taken;
    EXPECT_EQ((std::vector<std::string>{"-x", ""}), take_all(names, end));
    EXPECT_EQ(names_ended, end);
    EXPECT_EQ(2, names_known(names));
    EXPECT_TRUE(names_complete(names));
}

// A list that fails to read ends after the names read before: a folder fails at its first read.
TEST(FileNames, FailedReadEndsTheList) {
    temp_dir dir;
    file_names names;
    ASSERT_EQ(0, open_name_list(names, dir.path.c_str()));
    int end = name_taken;
    EXPECT_TRUE(take_all(names, end).empty());
    EXPECT_EQ(names_failed, end);
    EXPECT_EQ(EISDIR, names.read_errno);
    close_name_list(names);
    file_names missing;
    EXPECT_EQ(ENOENT, open_name_list(missing, dir.file("none").c_str()));
}

// The readers look ahead as far as the list has come, and wait for the loop where it has not:
// names written to a pipe a few at a time come back as records in their order.
TEST(FileNames, ReadersTakeTheListAsItComes) {
    temp_dir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 300; ++i) {
        paths.push_back(dir.file("f" + std::to_string(i) + ".mp3"));
        if (i % 3 != 2) {
            test::write_file(paths.back(), test::frames(5 + i % 7));
        }
    }
    int ends[2];
    ASSERT_EQ(0, pipe(ends));
    std::thread writer([&] {
        for (size_t i = 0; i < paths.size(); ++i) {
            const std::string name = paths[i] + '\0';
            // Part of a name now and then, so that a read ends inside one.
            const size_t cut = i % 10 == 0 ? name.size() / 2 : name.size();
            EXPECT_EQ(static_cast<ssize_t>(cut), write(ends[1], name.data(), cut));
            EXPECT_EQ(static_cast<ssize_t>(name.size() - cut),
                      write(ends[1], name.data() + cut, name.size() - cut));
        }
        close(ends[1]);
    });
    file_names names;
    ASSERT_EQ(0, open_name_list(names, "-"));
    names.fd = ends[0];  // standard input's place, as "-" reads it
    inspect_request request;
    request.depth = scan_depth::full;
    inspect_ahead_ptr pool;
    int64_t n = 0;
    for (const char* name = nullptr; take_name(names, n, name) == name_taken; ++n) {
        if (!pool) {
            pool = start_inspecting(request, names, 0, 8);
            ASSERT_TRUE(pool);
        }
        names_read(*pool, names);
        inspected_file got;
        take_inspected(*pool, n, got);
        ASSERT_EQ(paths[static_cast<size_t>(n)], name);
        EXPECT_STREQ(name, got.file.path);
        EXPECT_EQ(n % 3 == 2 ? -1 : 0, got.opened);
        EXPECT_EQ(n % 3 == 2 ? 0 : 5 + n % 7, got.file.frame_count);
    }
    EXPECT_EQ(300, n);
    pool.reset();
    writer.join();
    close(ends[0]);
}

}  // namespace
}  // namespace tunelisk
