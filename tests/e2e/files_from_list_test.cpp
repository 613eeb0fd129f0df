#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/run.h"
#include "support/terminal.h"

namespace tunelisk {
namespace {

using test::bytes;
using test::concat;
using test::frames;
using test::run_result;
using test::run_tunelisk;
using test::tag_block;
using test::temp_dir;
using test::write_file;

const std::string try_line = "Try 'tunelisk -h' for more information.\n";

void write_list(const std::string& path, const std::vector<std::string>& names, bool last_nul) {
    std::string list;
    for (const std::string& name : names) {
        list += name + '\0';
    }
    if (!last_nul && !list.empty()) {
        list.pop_back();
    }
    write_file(path, bytes(list.begin(), list.end()));
}

// Runs a shell script with the binary as $0.
run_result run_script(const temp_dir& dir, const std::string& script, test::run_options o = {}) {
    o.dir = dir.path;
    o.binary = "/bin/sh";
    return run_tunelisk({"-c", script, TUNELISK_BINARY}, o);
}

// The same names as arguments after "--", in batches as xargs makes them to stay inside the
// argument limit, their outputs joined.
run_result run_batched(const temp_dir& dir, const std::vector<std::string>& options,
                       const std::vector<std::string>& names) {
    run_result joined;
    joined.status = 0;
    for (size_t first = 0; first < names.size();) {
        std::vector<std::string> args = options;
        args.push_back("--");
        size_t bytes_used = 0;
        for (; first < names.size() && bytes_used < 100000; ++first) {
            args.push_back(names[first]);
            bytes_used += names[first].size() + 1;
        }
        const run_result part = run_tunelisk(args, {.dir = dir.path});
        joined.out += part.out;
        joined.err += part.err;
        joined.status |= part.status;
    }
    return joined;
}

// Names no shell pattern or line-based list survives, files that report, files without audio,
// and names that do not open.
std::vector<std::string> odd_files(const temp_dir& dir) {
    const std::vector<std::string> names = {
        "plain.mp3", "-t X.mp3", "with\nnewline.mp3", " lead space.mp3", "-d", "text.mp3",
    };
    for (size_t i = 0; i < names.size(); ++i) {
        const bytes audio =
            names[i] == "text.mp3" ? test::text_bytes("no audio here") : frames(5 + 3 * i);
        write_file(dir.file(names[i]), i % 2 == 0 ? concat({audio, tag_block("T")}) : audio);
    }
    return names;
}

// 100,000 listed names give, in order, byte for byte, the records and messages of the same names
// given as arguments.
TEST(FilesFromList, RecordsAreThoseOfTheSameArguments) {
    temp_dir dir;
    const std::vector<std::string> files = odd_files(dir);
    std::vector<std::string> names;
    for (int i = 0; names.size() < 100000; ++i) {
        names.push_back(files[static_cast<size_t>(i) % files.size()]);
        if (i % 97 == 0) {
            names.push_back("-missing " + std::to_string(i) + "\n.mp3");
        }
    }
    for (const bool last_nul : {true, false}) {
        SCOPED_TRACE(last_nul ? "last NUL" : "no last NUL");
        write_list(dir.file("list"), names, last_nul);
        const run_result listed = run_tunelisk({"-j", "--files0-from=list"}, {.dir = dir.path});
        const run_result given = run_batched(dir, {"-j"}, names);
        EXPECT_EQ(3, listed.status);  // names that do not open, a file without audio
        EXPECT_EQ(given.status, listed.status);
        EXPECT_TRUE(given.out == listed.out) << "the records differ";
        EXPECT_TRUE(given.err == listed.err) << "the messages differ";
        EXPECT_EQ(names.size(),
                  static_cast<size_t>(std::count(listed.out.begin(), listed.out.end(), '\n')));
    }
    // From find, through a pipe, as a library is read: the same as its names as arguments.
    const run_result found = run_script(dir,
                                        "find . -type f ! -name list ! -name found -print0 | tee "
                                        "found | \"$0\" -x -C --files0-from=-");
    const bytes list = test::read_file(dir.file("found"));
    std::vector<std::string> found_names(1);
    for (const uint8_t b : list) {
        if (b == 0) {
            found_names.emplace_back();
        } else {
            found_names.back() += static_cast<char>(b);
        }
    }
    found_names.pop_back();  // after the last NUL
    EXPECT_EQ(files.size(), found_names.size());
    const run_result given = run_batched(dir, {"-x", "-C"}, found_names);
    EXPECT_EQ(given.status, found.status);
    EXPECT_EQ(given.out, found.out);
    EXPECT_EQ(given.err, found.err);
}

// How a list ends and what an empty name does: the name's own message, bit 1, no record.
TEST(FilesFromList, EndsAndEmptyNames) {
    temp_dir dir;
    write_file(dir.file("a.mp3"), concat({frames(5), tag_block("A")}));
    const std::string missing = "Error opening MP3: gone: No such file or directory\n";
    const std::string empty = "tunelisk: invalid zero-length file name\n";
    struct list_case {
        const char* name;
        std::string list;
        int status;
        std::string out;
        std::string err;
    };
    const list_case cases[] = {
        {"last NUL", std::string("a.mp3\0gone\0", 11), 1, "a.mp3\n", missing},
        {"no last NUL", std::string("a.mp3\0gone", 10), 1, "a.mp3\n", missing},
        {"empty names", std::string("\0a.mp3\0\0gone\0", 13), 1, "a.mp3\n",
         empty + empty + missing},
        {"only an empty name", std::string("\0", 1), 1, "", empty},
        {"empty list", "", 8, "", "No MP3 files specified!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir.file("list"), bytes(c.list.begin(), c.list.end()));
        const run_result r =
            run_tunelisk({"-p", "%F\\n", "--files0-from", "list"}, {.dir = dir.path});
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ(c.err, r.err);
    }
    // A pipe whose writer stops inside a name: what came is the last name.
    const run_result cut =
        run_script(dir, "printf 'a.mp3\\000a.m' | \"$0\" -p '%F\\n' --files0-from=-");
    EXPECT_EQ(1, cut.status);
    EXPECT_EQ("a.mp3\n", cut.out);
    EXPECT_EQ("Error opening MP3: a.m: No such file or directory\n", cut.err);
}

// Refused before the list or any file is opened, or ended where the list fails.
TEST(FilesFromList, RefusalsAndListFailures) {
    temp_dir dir;
    write_file(dir.file("a.mp3"), concat({frames(5), tag_block("A")}));
    write_list(dir.file("list"), {"a.mp3"}, true);
    ASSERT_EQ(0, mkdir(dir.file("folder").c_str(), 0755));
    const std::string operands = "tunelisk: file operands cannot be combined with --files0-from\n";
    struct refusal_case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const refusal_case cases[] = {
        {{"--files0-from=list", "a.mp3"}, 6, operands + try_line},
        {{"-x", "--files0-from", "list", "--", "a.mp3"}, 6, operands + try_line},
        {{"-t", "X", "--files0-from=list", "a.mp3"}, 6, operands + try_line},
        {{"-x", "--files0-from"},
         6,
         "tunelisk: option '--files0-from' requires an argument\n" + try_line},
        {{"--summary=yes", "a.mp3"},
         6,
         "tunelisk: option '--summary' doesn't allow an argument\n" + try_line},
        {{"--files0", "list"}, 6, "tunelisk: unrecognized option '--files0'\n" + try_line},
        {{"--files0-from=none"},
         1,
         "tunelisk: cannot read file names from 'none': No such file or directory\n"},
        {{"--files0-from=folder"},
         1,
         "tunelisk: cannot read file names from 'folder': Is a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const run_result r = run_tunelisk(c.args, {.dir = dir.path});
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.err, r.err);
        EXPECT_EQ("", r.out);
    }
    EXPECT_EQ(concat({frames(5), tag_block("A")}), test::read_file(dir.file("a.mp3")));
    // A read that fails inside the list: the names before it are handled, and the run ends
    // there. "g1\0g2\0" is 6 bytes; the read from byte 7 on fails, inside the third name.
    write_list(dir.file("long list"), {"g1", "g2", "g3", "g4"}, true);
    const run_result failed = run_tunelisk(
        {"-x", "--files0-from=long list"},
        {.dir = dir.path,
         .environment = {std::string("LD_PRELOAD=") + FAULT_SHIM,
                         // The sanitizer build's runtime would come first; the shim passes on.
                         "ASAN_OPTIONS=verify_asan_link_order=0", "FAULT_READ_AT=7"}});
    EXPECT_EQ(1, failed.status);
    EXPECT_EQ("", failed.out);
    EXPECT_EQ(
        "Error opening MP3: g1: No such file or directory\n"
        "Error opening MP3: g2: No such file or directory\n"
        "tunelisk: cannot read file names from 'long list': Input/output error\n",
        failed.err);
}

// In an edit, a listed name is a file's name however much it looks like options.
TEST(FilesFromList, EditsTakeListedNamesAsFiles) {
    temp_dir dir;
    for (const char* name : {"-d", "-tHACKED.mp3", "b.mp3"}) {
        write_file(dir.file(name), frames(6));
    }
    write_list(dir.file("list"), {"-d", "-tHACKED.mp3", "b.mp3"}, false);
    const run_result r = run_tunelisk({"-t", "Listed", "--files0-from=list"}, {.dir = dir.path});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    for (const char* name : {"-d", "-tHACKED.mp3", "b.mp3"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(concat({frames(6), tag_block("Listed")}), test::read_file(dir.file(name)));
    }
}

// The counts of the summary line by its words; a part left out is 0.
struct summary_counts {
    long long files = -1, ok = 0, repairable = 0, damaged = 0, unread = 0, no_stream = 0, vbr = 0,
              seconds = 0;
};

summary_counts read_summary(const std::string& err) {
    summary_counts c;
    std::smatch m;
    const std::string line = err.substr(err.rfind("tunelisk: "));
    if (std::regex_search(line, m, std::regex("^tunelisk: (\\d+) files?"))) {
        c.files = std::stoll(m[1]);
    }
    const std::pair<const char*, long long*> parts[] = {
        {"ok", &c.ok},
        {"repairable", &c.repairable},
        {"damaged", &c.damaged},
        {"could not be read", &c.unread},
        {"not MPEG audio", &c.no_stream},
        {"with variable bit rate", &c.vbr},
    };
    for (const auto& [word, count] : parts) {
        if (std::regex_search(line, m, std::regex("(\\d+) " + std::string(word)))) {
            *count = std::stoll(m[1]);
        }
    }
    if (std::regex_search(line, m, std::regex("playing time (\\d+):(\\d\\d):(\\d\\d)\n$"))) {
        c.seconds = std::stoll(m[1]) * 3600 + std::stoll(m[2]) * 60 + std::stoll(m[3]);
    }
    return c;
}

// What jq counts over the records, in the summary's order.
summary_counts jq_counts(const std::string& records_path) {
    const std::string program =
        "[length, (map(select(.check.verdict == \"ok\")) | length),"
        " (map(select(.check.verdict == \"repairable\")) | length),"
        " (map(select(.check.verdict == \"damaged\")) | length),"
        " (map(select(.error)) | length),"
        " (map(select(.error == null and .audio == null)) | length),"
        " (map(select(.audio.vbr)) | length), (map(.audio.duration_s // 0) | add)] | @tsv";
    const std::string command =
        "jq -rs " + test::shell_quote(program) + " " + test::shell_quote(records_path);
    summary_counts c;
    std::FILE* jq = popen(command.c_str(), "r");
    EXPECT_NE(nullptr, jq);
    if (jq != nullptr) {
        EXPECT_EQ(
            8, std::fscanf(jq, "%lld %lld %lld %lld %lld %lld %lld %lld", &c.files, &c.ok,
                           &c.repairable, &c.damaged, &c.unread, &c.no_stream, &c.vbr, &c.seconds));
        EXPECT_EQ(0, pclose(jq));
    }
    return c;
}

std::vector<long long> as_list(const summary_counts& c) {
    return {c.files, c.ok, c.repairable, c.damaged, c.unread, c.no_stream, c.vbr, c.seconds};
}

// Every verdict, files that cannot be read, files without audio, VBR files: the line's numbers
// are jq's over the -j records of the same run, and without --summary there is no line.
TEST(FilesFromList, SummaryCountsWhatJqCounts) {
    temp_dir dir;
    write_file(dir.file("ok.mp3"), test::read_file(test::source_path("examples/sample.mp3")));
    write_file(dir.file("vbr.mp3"),
               test::read_file(test::source_path("tests/data/mpeg1_vbr_joint.mp3")));
    write_file(dir.file("junk inside.mp3"), concat({frames(40), test::junk(50), frames(40)}));
    bytes leading = test::text_bytes("not zero");
    write_file(dir.file("leading.mp3"), concat({leading, frames(40)}));
    write_file(dir.file("text.mp3"), test::text_bytes("no audio here"));
    ASSERT_EQ(0, mkdir(dir.file("folder").c_str(), 0755));
    const std::vector<std::string> names = {
        "ok.mp3", "vbr.mp3", "junk inside.mp3", "leading.mp3", "text.mp3", "folder",
        "",       "gone",    "ok.mp3"};
    write_list(dir.file("list"), names, true);
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"-C", "-j"}, std::vector<std::string>{"-j"}}) {
        SCOPED_TRACE(options.size() == 2 ? "-C -j" : "-j");
        std::vector<std::string> args = options;
        args.insert(args.end(), {"--summary", "--files0-from=list"});
        const run_result r = run_tunelisk(args, {.dir = dir.path});
        write_file(dir.file("records.json"), bytes(r.out.begin(), r.out.end()));
        const summary_counts jq = jq_counts(dir.file("records.json"));
        EXPECT_EQ(as_list(jq), as_list(read_summary(r.err))) << r.err;
        // Something of each, or the comparison shows nothing.
        EXPECT_EQ(8, jq.files);
        EXPECT_EQ(2, jq.unread);
        EXPECT_EQ(1, jq.no_stream);
        EXPECT_EQ(1, jq.vbr);
        if (options.size() == 2) {
            // ok.mp3 twice and the LAME file; the leading bytes; the junk and the text.
            EXPECT_EQ((std::vector<long long>{3, 1, 2}),
                      (std::vector<long long>{jq.ok, jq.repairable, jq.damaged}));
        }
        args.erase(args.end() - 2);
        const run_result without = run_tunelisk(args, {.dir = dir.path});
        EXPECT_EQ(r.out, without.out);
        EXPECT_EQ(r.err.substr(0, r.err.rfind("tunelisk: ")), without.err);
    }
}

// A script that gives the program a name, waits over a second, then gives it two: the line is
// drawn before the second of them (2 files done), whose message erases it; more than a tenth
// of a second later, before the last name, it is drawn again (4 done), and the end erases it.
std::string slow_list(const std::string& reports) {
    return "{ printf 'a.mp3\\000'; sleep 1.1; printf 'a.mp3\\000gone\\000'; sleep 0.3; "
           "printf 'a.mp3\\000'; } | \"$0\" -x --files0-from=- " +
           reports;
}

TEST(FilesFromList, ProgressOnATerminalAlone) {
    temp_dir dir;
    write_file(dir.file("a.mp3"), concat({frames(5), tag_block("A")}));
    const std::string blank = "\r" + std::string(17, ' ') + "\r";
    test::run_options on_terminal;
    on_terminal.stderr_terminal = 1;
    const run_result r = run_script(dir, slow_list(">/dev/null"), on_terminal);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("\rtunelisk: 2 files" + blank +
                  "Error opening MP3: gone: No such file or directory\n" + "\rtunelisk: 4 files" +
                  blank,
              r.err);
    // No progress byte reaches a pipe, nor a terminal whose reports would run through it.
    test::run_options both = on_terminal;
    both.stdout_terminal = 1;
    const run_result piped = run_script(dir, slow_list(">/dev/null"));
    const run_result shown = run_script(dir, slow_list(""), both);
    for (const run_result* plain : {&piped, &shown}) {
        EXPECT_EQ("Error opening MP3: gone: No such file or directory\n", plain->err);
    }
}

// Seen on a real terminal: the line shows, and SIGINT erases it at once, while the run waits
// for the list.
TEST(FilesFromList, ProgressErasedBySignal) {
    ASSERT_TRUE(test::terminal_session::tmux_available());
    temp_dir dir;
    write_file(dir.file("a.mp3"), concat({frames(5), tag_block("A")}));
    test::terminal_session term;
    const std::string script =
        "trap : INT; { printf 'a.mp3\\000'; sleep 1.1; printf 'a.mp3\\000'; sleep 100; } | " +
        test::shell_quote(TUNELISK_BINARY) +
        " -x --files0-from=- >out; echo \"status $?\" >status; exec sleep 600";
    ASSERT_TRUE(term.start(dir.path, script));
    ASSERT_TRUE(term.wait_for_text("tunelisk: 2 files")) << term.screen_text();
    term.press("C-c");
    ASSERT_TRUE(term.wait_for_file(dir.file("status")));
    EXPECT_EQ(std::string::npos, term.screen_text().find("tunelisk:")) << term.screen_text();
    const bytes status = test::read_file(dir.file("status"));
    EXPECT_EQ("status 130\n", std::string(status.begin(), status.end()));
}

}  // namespace
}  // namespace tunelisk
