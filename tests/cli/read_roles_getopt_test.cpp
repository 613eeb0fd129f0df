#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "cli/options.h"

namespace tunelisk {
namespace {

// What glibc's getopt makes of each word, with the program's own option string. It permutes the
// pointers it is given, so it runs on a copy and each word is found again by its address.
std::vector<uint8_t> getopt_roles(const std::vector<char*>& argv) {
    const int argc = static_cast<int>(argv.size());
    std::vector<char*> scanned = argv;
    scanned.push_back(nullptr);
    std::vector<uint8_t> roles(argv.size(), file_word);
    auto index_of = [&argv](const char* word) {
        for (size_t i = 1; i < argv.size(); ++i) {
            if (argv[i] == word) {
                return i;
            }
        }
        return size_t{0};  // inside a word: a value bundled with its letter
    };
    optind = 0;  // a fresh scan, which also reads POSIXLY_CORRECT again
    opterr = 0;
    for (;;) {
        optarg = nullptr;
        if (getopt(argc, scanned.data(), scanner_letters()) == -1) {
            break;
        }
        if (optarg != nullptr && index_of(optarg) != 0) {
            roles[index_of(optarg)] = option_value;
        }
    }
    // Everything before optind was taken as options, their values and the "--" that ended them.
    for (int k = 1; k < optind; ++k) {
        const size_t i = index_of(scanned[static_cast<size_t>(k)]);
        if (roles[i] != option_value) {
            roles[i] = std::strcmp(argv[i], "--") == 0 ? options_end : option_word;
        }
    }
    return roles;
}

std::string shown(const std::vector<std::string>& words, const std::vector<uint8_t>& roles) {
    constexpr const char* role_names[] = {"file", "option", "value", "end"};
    std::string text;
    for (size_t i = 1; i < words.size(); ++i) {
        text += "'" + words[i] + "':" + role_names[roles[i]] + " ";
    }
    return text;
}

// 1 when read_roles and getopt agree on every word; otherwise the difference is reported.
int roles_agree(std::vector<std::string> words) {
    words.insert(words.begin(), "tunelisk");
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    const std::vector<uint8_t> expected = getopt_roles(argv);
    const std::vector<uint8_t> got = read_roles(static_cast<int>(argv.size()), argv.data());
    if (got == expected) {
        return 1;
    }
    ADD_FAILURE() << "POSIXLY_CORRECT " << (std::getenv("POSIXLY_CORRECT") ? "set" : "unset")
                  << "\n  getopt:     " << shown(words, expected)
                  << "\n  read_roles: " << shown(words, got);
    return 0;
}

// Random argument vectors from a seeded generator, so that a failure is the same on every run.
struct vector_maker {
    std::mt19937 random{31};
    std::string letters;  // every letter of the table, and some it lacks

    vector_maker() {
        for (const char* c = scanner_letters(); *c != '\0'; ++c) {
            if (*c != ':') {
                letters += *c;
            }
        }
        letters += "zW-:";
    }
    size_t below(size_t n) { return random() % n; }
    char letter() { return letters[below(letters.size())]; }

    std::string word() {
        // Words that read differently by where they stand: an end, stdin, options and long
        // options as values, files named like options, empty values.
        static const char* const odd_words[] = {
            "--", "-", "", "-x", "-t", "--help", "--version", "--json", "-tX.mp3", "-x.mp3",
        };
        switch (below(8)) {
            case 0:
            case 1:
                return odd_words[below(std::size(odd_words))];
            case 2:
            case 3:
                return std::string{'-', letter()};
            case 4:
            case 5: {
                std::string bundle = "-";
                for (size_t n = 2 + below(3); n > 0; --n) {
                    bundle += letter();
                }
                return bundle;
            }
            case 6:
                return std::string{'-', letter(), letter()} + "X";
            default:
                return below(2) != 0 ? "song.mp3" : "b";
        }
    }
    std::vector<std::string> words() {
        std::vector<std::string> made;
        for (size_t n = below(10); n > 0; --n) {
            made.push_back(word());
        }
        return made;
    }
};

// Words getopt and read_roles could part on, each certainly present.
const std::vector<std::string> chosen_vectors[] = {
    {"-t", "-x", "a.mp3"},
    {"-xt", "--", "a.mp3"},
    {"-tX", "-x", "a.mp3"},
    {"a.mp3", "-x", "--", "-F"},
    {"-", "-x"},
    {"-t"},
    {"-p", "%t", "-r", "a", "b"},
    {"--help", "x"},
    {"--json", "-t", "-x"},
    {"--", "--", "-x"},
    {"a", "-tX.mp3", "-x"},
    {"-t", "", "-x"},
    {"-zt", "-x"},
    {"-x-t", "v", "w"},
    {"-nF", "3", "-g"},
};

class ReadRolesGetopt : public ::testing::TestWithParam<int> {
   protected:
    void SetUp() override {
        const char* before = std::getenv("POSIXLY_CORRECT");
        had_posix_ = before != nullptr;
        if (had_posix_) {
            posix_before_ = before;
        }
        if (GetParam() != 0) {
            setenv("POSIXLY_CORRECT", "1", 1);
        } else {
            unsetenv("POSIXLY_CORRECT");
        }
    }
    void TearDown() override {
        if (had_posix_) {
            setenv("POSIXLY_CORRECT", posix_before_.c_str(), 1);
        } else {
            unsetenv("POSIXLY_CORRECT");
        }
        optind = 0;
    }

   private:
    bool had_posix_ = false;
    std::string posix_before_;
};

// Every word is read as getopt reads it (option, value, file name, the end of the options),
// with and without POSIXLY_CORRECT: a letter whose value became optional, or a libc that reads
// a word otherwise, fails here rather than as a wrong refusal.
TEST_P(ReadRolesGetopt, EveryWordAsGetoptReadsIt) {
    for (const auto& words : chosen_vectors) {
        ASSERT_TRUE(roles_agree(words));
    }
    vector_maker maker;
    for (int n = 0; n < 4000; ++n) {
        ASSERT_TRUE(roles_agree(maker.words())) << "vector " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Scanner, ReadRolesGetopt, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& run) {
                             return std::string(run.param != 0 ? "PosixlyCorrect" : "Permuted");
                         });

}  // namespace
}  // namespace tunelisk
