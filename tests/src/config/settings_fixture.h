// A private home folder and working directory per test, and every option back at its
// default, so settings tests never touch the real user's files or each other's.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "test_support/temporary_home.h"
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
        home_.emplace("qmr-settings");
        fs::create_directories(work());
        old_cwd_ = fs::current_path();
        fs::current_path(work());
        reset_all_options();
    }

    void TearDown() override {
        fs::current_path(old_cwd_);
        home_.reset();
    }

    static void reset_all_options() {
        using namespace zorv::config;
        set_general_settings_from_json(json::object());
        reset_graphics_options();
        reset_input_bindings();
        reset_sound_settings();
    }

    fs::path home() const { return home_->path(); }
    // The working directory, inside the home folder so that one folder holds the test's files.
    fs::path work() const { return home() / "work"; }
    fs::path folder() const { return home() / "Library" / "Application Support" / "QuillmoorRecompiled"; }
    fs::path file(const char* name) const { return folder() / name; }

    void write_setting(const char* name, const std::string& text) const {
        fs::create_directories(folder());
        write_text(file(name), text);
    }

private:
    std::optional<test_support::TemporaryHome> home_;
    fs::path old_cwd_;
};

} // namespace settings_test
