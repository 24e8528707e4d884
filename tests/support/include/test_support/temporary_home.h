// A fresh, empty home folder for the lifetime of the object: HOME points at it, and
// the previous HOME (or its absence) comes back and the folder is removed when the
// object goes. For code that keeps its settings and data below the home folder.
// HOME is process-wide: only one at a time, made and dropped on the test's thread.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace test_support {

class TemporaryHome {
public:
    explicit TemporaryHome(const std::string& prefix = "qmr-home") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("could not make a temporary home folder from " + pattern);
        }
        path_ = pattern;
        if (const char* old = std::getenv("HOME")) {
            previous_ = old;
        }
        setenv("HOME", path_.c_str(), 1);
    }
    ~TemporaryHome() {
        if (previous_) {
            setenv("HOME", previous_->c_str(), 1);
        } else {
            unsetenv("HOME");
        }
        // A test may have taken permissions away to provoke a failure; give them back
        // so that the folder can go.
        allow_removal(path_);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The HOME that was set before, if any.
    const std::optional<std::string>& previous() const { return previous_; }

private:
    static void allow_removal(const std::filesystem::path& folder) {
        std::error_code ignored;
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        for (std::filesystem::directory_iterator it(folder, ignored), end; !ignored && it != end;
             it.increment(ignored)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
                allow_removal(it->path());
            }
        }
    }

    std::filesystem::path path_;
    std::optional<std::string> previous_;
};

} // namespace test_support
