// A private home folder and working directory per test, and every option back at its
// default, so settings tests never touch the real user's files or each other's.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "zorv/config/config.h"

namespace settings_test {

namespace fs = std::filesystem;

inline void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline nlohmann::json read_document(const fs::path& path) { return nlohmann::json::parse(read_text(path)); }

class SettingsFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        root_ = fs::temp_directory_path() / ("qmr-settings-" + std::to_string(seed()));
        fs::create_directories(root_ / "home");
        fs::create_directories(root_ / "work");
        old_cwd_ = fs::current_path();
        fs::current_path(root_ / "work");
        if (const char* home = std::getenv("HOME")) {
            old_home_ = home;
        }
        setenv("HOME", (root_ / "home").c_str(), 1);
        reset_all_options();
    }

    void TearDown() override {
        fs::current_path(old_cwd_);
        if (old_home_) {
            setenv("HOME", old_home_->c_str(), 1);
        } else {
            unsetenv("HOME");
        }
        std::error_code ec;
        fs::permissions(folder(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
    }

    static void reset_all_options() {
        using namespace zorv::config;
        set_general_settings_from_json(json::object());
        reset_graphics_options();
        assign_all_mappings(InputDevice::Keyboard, DefaultMappings::keyboard());
        assign_all_mappings(InputDevice::Controller, DefaultMappings::controller());
        reset_sound_settings();
    }

    fs::path home() const { return root_ / "home"; }
    fs::path work() const { return root_ / "work"; }
    fs::path folder() const { return home() / "Library" / "Application Support" / "QuillmoorRecompiled"; }
    fs::path file(const char* name) const { return folder() / name; }

    void write_setting(const char* name, const std::string& text) const {
        fs::create_directories(folder());
        write_text(file(name), text);
    }

private:
    fs::path root_;
    fs::path old_cwd_;
    std::optional<std::string> old_home_;
};

} // namespace settings_test
