// A file or folder of the checkout or of the build, found from the test's own
// executable: the build tells the test the way there as a relative path (see
// qmr_test_path), the same in every clone of the tree, so that the test's objects are
// shared between them.
#pragma once

#include <filesystem>
#include <system_error>

namespace test_support {

inline std::filesystem::path test_path(const char* from_executable) {
    std::error_code ec;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return std::filesystem::path(from_executable);
    }
    const std::filesystem::path path = executable.parent_path() / from_executable;
    const std::filesystem::path whole = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : whole;
}

} // namespace test_support
