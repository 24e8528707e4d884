// Reading the diagnostics' report lines back in tests.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace ve64_test {

inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The value of " key=" in a report line, up to the next space; empty when absent.
inline std::string field(const std::string& line, const std::string& key) {
    const std::string marker = (line.rfind(key + "=", 0) == 0 ? "" : " ") + key + "=";
    const size_t at = line.find(marker);
    if (at == std::string::npos) {
        return "";
    }
    const size_t from = at + marker.size();
    return line.substr(from, line.find(' ', from) - from);
}

} // namespace ve64_test
