#pragma once

#include <string>
#include <vector>

#include "support/fixtures.h"

namespace tunelisk::test {

struct hostile_file {
    std::string name;
    bytes content;
    int has_stream;  // holds a run of four frames that the search must find
};

// Small files that bend the rules: tiny sizes, a file of 0xFF or zero bytes only, streams whose
// headers are one byte off or claim lengths past the end, a stream cut short, a stray header.
std::vector<hostile_file> hostile_files();

}  // namespace tunelisk::test
