#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tunelisk {
namespace {

struct decided {
    int view_only;
    scan_depth depth;
    int rescan_on_vbr;
    int warn_missing_tag;
};

run_settings decided_settings(std::vector<std::string> args) {
    args.insert(args.begin(), "tunelisk");
    args.push_back("file.mp3");
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    run_settings settings;
    int first_file = 0;
    int file_end = 0;
    EXPECT_EQ(options_go_on, read_options(static_cast<int>(args.size()), argv.data(), settings,
                                          first_file, file_end));
    EXPECT_EQ(static_cast<int>(args.size()) - 1, first_file);
    EXPECT_EQ(static_cast<int>(args.size()), file_end);
    decide_scan(settings);
    return settings;
}

decided decide(std::vector<std::string> args) {
    const run_settings settings = decided_settings(std::move(args));
    return {settings.view_only, settings.request.depth, settings.request.rescan_on_vbr,
            settings.warn_missing_tag};
}

inspect_request decide_request(std::vector<std::string> args) {
    return decided_settings(std::move(args)).request;
}

// How deep each kind of run scans, whatever order its options stand in.
TEST(Options, RunDecisions) {
    using d = scan_depth;
    struct decision_case {
        std::vector<std::string> args;
        decided expected;
    };
    const decision_case cases[] = {
        {{}, {1, d::none, 0, 1}},
        {{"-F"}, {1, d::none, 0, 1}},
        {{"-x"}, {1, d::sampled, 1, 1}},
        {{"-x", "-F"}, {1, d::full, 1, 1}},
        {{"-p", "%F%f%k"}, {1, d::none, 0, 0}},
        {{"-p", "%t"}, {1, d::none, 0, 1}},
        {{"-p", "%b"}, {1, d::full, 0, 0}},
        {{"-p", "%r"}, {1, d::sampled, 0, 0}},
        {{"-p", "%r", "-r", "a"}, {1, d::sampled, 1, 0}},  // -r counts wherever it stands
        {{"-x", "-p", "%F"}, {1, d::none, 0, 0}},          // -x does nothing beside -p
        {{"-p", "%Q", "-F"}, {1, d::full, 0, 0}},
        {{"-t", "X"}, {0, d::start, 0, 0}},   // an edit prints no report to warn in
        {{"-d", "-F"}, {0, d::start, 0, 0}},  // nor one that -F could deepen
        {{"-i", "-p", "%t"}, {0, d::start, 0, 0}},
        {{"-j", "-p", "%t"}, {1, d::sampled, 1, 0}},  // the record tells a missing tag
        {{"-i", "-p", "%b"}, {0, d::full, 0, 0}},
        {{"-f"}, {1, d::none, 0, 1}},  // -f keeps the mode
        {{"-v", "-x"}, {1, d::sampled, 1, 1}},
        {{"-R", "/", "-x"}, {1, d::full, 1, 0}},  // -R walks as -C does; its report has no tag
    };
    for (const auto& c : cases) {
        std::string name;
        for (const auto& a : c.args) {
            name += a + " ";
        }
        SCOPED_TRACE(name);
        decided got = decide(c.args);
        EXPECT_EQ(c.expected.view_only, got.view_only);
        EXPECT_EQ(c.expected.depth, got.depth);
        EXPECT_EQ(c.expected.rescan_on_vbr, got.rescan_on_vbr);
        EXPECT_EQ(c.expected.warn_missing_tag, got.warn_missing_tag);
    }
}

// -C is a view's: it walks every frame whatever the report needs, and an edit neither checks
// nor scans deeper for it. An edit's files are opened for writing. The audio's hash is computed
// only where the run prints it: the JSON record, %H.
TEST(Options, CheckAndWritableDecisions) {
    struct request_case {
        std::vector<std::string> args;
        int writable;
        int check;
        int hash;
        scan_depth depth;
    };
    const request_case cases[] = {
        {{"-C"}, 0, 1, 0, scan_depth::full},
        {{"-C", "-x"}, 0, 1, 0, scan_depth::full},
        {{"-R", "/"}, 0, 1, 0, scan_depth::full},
        {{"-j", "-C"}, 0, 1, 1, scan_depth::full},
        {{"-C", "-p", "%t"}, 0, 1, 0, scan_depth::full},
        {{"-p", "%H  %F"}, 0, 1, 1, scan_depth::full},
        {{"-C", "-p", "%H"}, 0, 1, 1, scan_depth::full},
        {{"-j"}, 0, 0, 0, scan_depth::sampled},
        {{"-x"}, 0, 0, 0, scan_depth::sampled},
        {{"-t", "X", "-C"}, 1, 0, 0, scan_depth::start},
        {{"-C", "-d"}, 1, 0, 0, scan_depth::start},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const inspect_request got = decide_request(c.args);
        EXPECT_EQ(c.writable, got.writable);
        EXPECT_EQ(c.check, got.check);
        EXPECT_EQ(c.hash, got.hash);
        EXPECT_EQ(c.depth, got.depth);
    }
}

// Which options put the run in edit mode, and that each value-taking letter takes the next word
// (decide() checks that only the file name is left).
TEST(Options, EditModeByLetter) {
    struct mode_case {
        std::vector<std::string> args;
        int view_only;
    };
    const mode_case cases[] = {
        {{"-t", "T"}, 0},    {{"-a", "A"}, 0},    {{"-l", "L"}, 0},
        {{"-c", "C"}, 0},    {{"-y", "1999"}, 0}, {{"-n", "3"}, 0},
        {{"-g", "Rock"}, 0}, {{"-d"}, 0},         {{"-i"}, 0},
        {{"-f"}, 1},         {{"-x"}, 1},         {{"-F"}, 1},
        {{"-r", "m"}, 1},    {{"-p", "%t"}, 1},   {{"-v"}, 1},
        {{"-t", ""}, 0},  // an empty value is given all the same
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        EXPECT_EQ(c.view_only, decide(c.args).view_only);
    }
}

}  // namespace
}  // namespace tunelisk
