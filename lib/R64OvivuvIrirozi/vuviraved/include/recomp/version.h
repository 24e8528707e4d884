// Version numbers of the program and of mods: major.minor.patch with an optional
// suffix that begins with '-' or '+'. Pure values; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace recomp {

struct Version {
    int32_t major = -1;
    int32_t minor = -1;
    int32_t patch = -1;
    std::string suffix;

    // Each number is a run of decimal digits (at most 65535) that fills its span;
    // after the patch the text ends or goes on with '-' or '+'. out is left
    // unchanged on failure.
    [[nodiscard]] static bool from_string(const std::string& text, Version& out);
    std::string to_string() const;

    friend bool operator==(const Version&, const Version&) = default;
};

} // namespace recomp
