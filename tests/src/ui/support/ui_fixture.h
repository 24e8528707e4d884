// Shared fixture of the UI tests: an initialised engine with its "main" context, fatal
// UI messages written to standard error instead of a real message box, and every UI
// context destroyed after each test (so each test's first context has the first id).
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <rml.h>

#include "recompui/ui_context.h"
#include "recompui/ui_element.h"

namespace ui_test {

inline void write_fatal_message(const char* message) { std::fprintf(stderr, "[ERROR] %s\n", message); }

class QuietSystem final : public Rml::SystemInterface {
public:
    bool LogMessage(Rml::Log::Type, const Rml::String&) override { return true; }
};

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        recompui::set_fatal_message_sink(&write_fatal_message);
        Rml::SetSystemInterface(&system_);
        ASSERT_TRUE(Rml::Initialise());
        main_context = Rml::CreateContext("main", {1920, 1080});
        ASSERT_NE(main_context, nullptr);
    }
    void TearDown() override {
        if (!recompui::current_context_or_none().is_null())
            recompui::try_close_current_context();
        recompui::destroy_all_contexts();
        Rml::Shutdown();
        Rml::SetSystemInterface(nullptr);
        recompui::set_fatal_message_sink(nullptr);
    }

    // Writes a file into a folder removed with the fixture.
    std::filesystem::path write_file(const std::string& name, const std::string& text) {
        if (folder_.empty()) {
            folder_ = std::filesystem::temp_directory_path() / ("ui_test_" + std::to_string(::getpid()));
            std::filesystem::create_directories(folder_);
        }
        const auto path = folder_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    ~UiTest() override {
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }

    Rml::Context* main_context = nullptr;

private:
    QuietSystem system_;
    std::filesystem::path folder_;
};

// Opens a context for the lifetime of the object.
class Opened {
public:
    explicit Opened(recompui::ContextId id) : id_(id) { id_.open(); }
    ~Opened() {
        if (recompui::current_context_or_none() == id_)
            id_.close();
    }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;

private:
    recompui::ContextId id_;
};

// An element that records the events its own process_event receives.
class RecordingElement : public recompui::Element {
public:
    RecordingElement(recompui::Element* parent, uint32_t events, std::string name, std::string tag = "div",
                     bool can_set_text = false)
        : recompui::Element(parent, events, std::move(tag), can_set_text), name(std::move(name)) {}
    void process_event(const recompui::Event& event) override {
        log.push_back(event);
        if (on_event)
            on_event(event);
    }
    std::vector<recompui::Event> log;
    std::function<void(const recompui::Event&)> on_event;
    std::string name;

    int count(recompui::EventType type) const {
        int n = 0;
        for (const auto& event : log)
            n += event.type == type ? 1 : 0;
        return n;
    }
};

} // namespace ui_test
