/*
 * Converts version text of the form major.minor.patch, with an optional suffix, to a Version and
 * back. Parsing splits at the first two dots, checks each number separately and keeps the suffix
 * with its leading sign, so that formatting can simply append it. Leading zeros are accepted but
 * not preserved.
 */
#include "recomp/version.h"

#include <string_view>

namespace recomp {

namespace {
constexpr int32_t max_component = 65535;

bool parse_component(std::string_view text, int32_t& out) {
    if (text.empty()) {
        return false;
    }
    int32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
        // Checked after every digit, so value never passes 655359 and cannot overflow however long
        // the text is.
        if (value > max_component) {
            return false;
        }
    }
    out = value;
    return true;
}
} // namespace

bool Version::from_string(const std::string& text, Version& out) {
    const std::string_view view(text);
    const size_t first_dot = view.find('.');
    if (first_dot == std::string_view::npos) {
        return false;
    }
    const size_t second_dot = view.find('.', first_dot + 1);
    if (second_dot == std::string_view::npos) {
        return false;
    }
    size_t patch_end = second_dot + 1;
    while (patch_end < view.size() && view[patch_end] >= '0' && view[patch_end] <= '9') {
        ++patch_end;
    }
    // Filled separately so that a failed parse leaves out untouched.
    Version parsed;
    if (!parse_component(view.substr(0, first_dot), parsed.major) ||
        !parse_component(view.substr(first_dot + 1, second_dot - first_dot - 1), parsed.minor) ||
        !parse_component(view.substr(second_dot + 1, patch_end - second_dot - 1), parsed.patch)) {
        return false;
    }
    const std::string_view rest = view.substr(patch_end);
    if (!rest.empty() && rest.front() != '-' && rest.front() != '+') {
        return false;
    }
    parsed.suffix = std::string(rest);
    out = parsed;
    return true;
}

std::string Version::to_string() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + suffix;
}

} // namespace recomp
