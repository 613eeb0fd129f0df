#pragma once

#include <string>

namespace tunelisk::test {

// The text of the value after "key" in a JSON line whose keys of that name are unique; "missing"
// when there is none.
inline std::string json_field(const std::string& line, const std::string& key) {
    const std::string quoted = "\"" + key + "\":";
    const size_t at = line.find(quoted);
    if (at == std::string::npos) {
        return "missing";
    }
    const size_t from = at + quoted.size();
    size_t end = from;
    int depth = 0;
    for (; end < line.size(); ++end) {
        const char c = line[end];
        if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            if (depth == 0) {
                break;
            }
            --depth;
        } else if (c == ',' && depth == 0) {
            break;
        }
    }
    return line.substr(from, end - from);
}

}  // namespace tunelisk::test
