#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run.h"

namespace tunelisk {
namespace {

using test::run_tunelisk;

std::string read_page() {
    const test::bytes raw = test::read_file(test::source_path("man/tunelisk.1"));
    return std::string(raw.begin(), raw.end());
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The words of a font macro line (.B, .BI, .BR, ...), with roff's double quotes removed.
std::vector<std::string> macro_words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    for (size_t i = line.find(' '); i != std::string::npos && i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ' ' && !quoted) {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) {
        words.push_back(word);
    }
    return words;
}

// What each tagged paragraph of the page documents: the tag line after every .TP, as its first
// word (".BI \-t title" gives "\-t") and as all its words run together ("\-ttitle").
struct page_entries {
    std::set<std::string> first_words;
    std::set<std::string> joined;
};

page_entries entries_of(const std::string& page) {
    page_entries found;
    const std::vector<std::string> lines = split_lines(page);
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string& tag = lines[i + 1];
        if (lines[i] != ".TP" || tag.size() < 2 || tag[0] != '.' || tag[1] != 'B') {
            continue;
        }
        const std::vector<std::string> words = macro_words(tag);
        if (words.empty()) {
            continue;
        }
        found.first_words.insert(words[0]);
        std::string all;
        for (const std::string& w : words) {
            all += w;
        }
        found.joined.insert(all);
    }
    return found;
}

// Option letters the help screen names: every "-x" that starts a word or follows a bracket,
// up to the conversions, whose texts hold dashes of their own.
std::set<char> help_options(const std::string& help) {
    std::set<char> letters;
    const std::string text = help.substr(0, help.find("Conversion Specifiers"));
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        const char before = text[i - 1];
        const bool starts_word = before == '[' || before == '|' || before == ' ' || before == '\t';
        if (text[i] == '-' && starts_word &&
            std::isalpha(static_cast<unsigned char>(text[i + 1]))) {
            letters.insert(text[i + 1]);
        }
    }
    return letters;
}

// Lines of the help screen that begin "\t\t" and then the given mark, each giving the text up
// to the next tab: "%t" gives "t", "\\xhh" gives "xhh".
std::set<std::string> help_items(const std::string& help, char mark) {
    std::set<std::string> items;
    for (const std::string& line : split_lines(help)) {
        const std::string lead = std::string("\t\t") + mark;
        if (line.compare(0, lead.size(), lead) != 0) {
            continue;
        }
        const size_t end = line.find('\t', lead.size());
        if (end != std::string::npos && end > lead.size()) {
            items.insert(line.substr(lead.size(), end - lead.size()));
        }
    }
    return items;
}

// A backslash in a man page's source is written \(rs (or \e); "\\" is two of them.
std::string as_roff(const std::string& text) {
    std::string out;
    for (const char c : text) {
        out += c == '\\' ? std::string("\\(rs") : std::string(1, c);
    }
    return out;
}

class ManPage : public ::testing::Test {
   protected:
    void SetUp() override {
        const auto help = run_tunelisk({"-h"});
        ASSERT_EQ(0, help.status);
        help_text = help.out;
        entries = entries_of(read_page());
    }
    std::string help_text;
    page_entries entries;
};

TEST_F(ManPage, DocumentsEveryOptionOfTheHelpScreen) {
    const std::set<char> letters = help_options(help_text);
    // The help screen's own list, so that a parser finding nothing cannot pass.
    for (const char c : std::string("acglntyGhxridfFp")) {
        EXPECT_TRUE(letters.count(c)) << "the help screen names no -" << c;
    }
    for (const char c : letters) {
        EXPECT_TRUE(entries.first_words.count(std::string("\\-") + c))
            << "man/tunelisk.1 has no entry for -" << c;
    }
}

TEST_F(ManPage, DocumentsEveryConversionOfTheHelpScreen) {
    const std::set<std::string> letters = help_items(help_text, '%');
    for (const char c : std::string("fFkacgGlntyCeELOopvubQqrmsS%")) {
        EXPECT_TRUE(letters.count(std::string(1, c))) << "the help screen names no %" << c;
    }
    for (const std::string& letter : letters) {
        EXPECT_TRUE(entries.first_words.count("%" + letter))
            << "man/tunelisk.1 has no entry for %" << letter;
    }
}

TEST_F(ManPage, DocumentsEveryEscapeOfTheHelpScreen) {
    const std::set<std::string> escapes = help_items(help_text, '\\');
    for (const char* e : {"n", "t", "v", "b", "r", "f", "a", "xhh", "ooo", "\\"}) {
        EXPECT_TRUE(escapes.count(e)) << "the help screen names no \\" << e;
    }
    for (const std::string& e : escapes) {
        EXPECT_TRUE(entries.joined.count(as_roff("\\" + e)))
            << "man/tunelisk.1 has no entry for \\" << e;
    }
}

TEST(ManPageText, ExitStatusListsEveryValue) {
    const std::vector<std::string> lines = split_lines(read_page());
    std::set<std::string> values;
    bool in_section = false;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].rfind(".SH", 0) == 0) {
            in_section = lines[i] == ".SH EXIT STATUS";
        } else if (in_section && lines[i] == ".TP" && lines[i + 1].rfind(".B ", 0) == 0) {
            values.insert(lines[i + 1].substr(3));
        }
    }
    // The bits that are ORed, including the failed write, and the two values that stand alone.
    EXPECT_EQ((std::set<std::string>{"0", "1", "2", "8", "16", "32", "64", "5", "6"}), values);
}

}  // namespace
}  // namespace tunelisk
