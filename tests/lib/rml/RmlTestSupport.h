/*
 * These helpers start the engine around each test and stand in for its surroundings. The fixture
 * installs the recording system interface, starts the engine and makes the context that tests load
 * documents into. The font engine gives text predictable widths but is installed only by tests
 * that need it. The temporary folder works on its own, without the engine.
 */
#pragma once
// Shared fixture: an initialised engine with one 1920x1080 context and a system
// interface that records log lines.

#include <rml.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace rml_test {

class RecordingSystem final : public Rml::SystemInterface {
public:
    bool LogMessage(Rml::Log::Type type, const Rml::String& message) override {
        if (type == Rml::Log::LT_ERROR || type == Rml::Log::LT_WARNING)
            errors.push_back(message);
        return true;
    }
    std::vector<Rml::String> errors;
};

// Deterministic glyphs: each code point advances 0.5 x size; ascent 0.8, descent 0.2,
// a normal line 1.0 x size. The handle is the pixel size.
class FakeFontEngine final : public Rml::FontEngineInterface {
public:
    Rml::FontFaceHandle GetFontFaceHandle(const Rml::String&, Rml::Style::FontStyle, Rml::Style::FontWeight,
                                          int size) override {
        // A size of zero or less gives handle 0; the other methods read the handle back as the
        // size.
        return size > 0 ? static_cast<Rml::FontFaceHandle>(size) : 0;
    }
    Rml::FontMetrics GetMetrics(Rml::FontFaceHandle handle) override {
        const float size = static_cast<float>(handle);
        return {size, 0.8f * size, 0.2f * size, size};
    }
    float GetStringWidth(Rml::FontFaceHandle handle, const Rml::String& text, float letter_spacing) override {
        int glyphs = 0;
        // UTF-8 continuation bytes are skipped, so the two bytes of \xC3\xA9 count as one glyph.
        // Spacing goes between glyphs only: three glyphs at size 20 with spacing 2 are 30 + 4 = 34
        // wide.
        for (unsigned char c : text)
            if ((c & 0xC0) != 0x80)
                ++glyphs;
        return glyphs == 0 ? 0.0f
                           : static_cast<float>(glyphs) * 0.5f * static_cast<float>(handle) +
                                 static_cast<float>(glyphs - 1) * letter_spacing;
    }
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before Initialise so that messages logged during start-up are recorded too.
        Rml::SetSystemInterface(&system);
        ASSERT_TRUE(Rml::Initialise());
        context = Rml::CreateContext("main", {1920, 1080});
        ASSERT_NE(context, nullptr);
    }
    void TearDown() override {
        // The engine stops while the interface is still installed; the pointer is cleared before
        // the fixture's member is destroyed.
        Rml::Shutdown();
        Rml::SetSystemInterface(nullptr);
    }
    Rml::ElementDocument* Load(const Rml::String& rml) { return context->LoadDocumentFromMemory(rml, "test.rml"); }

    RecordingSystem system;
    Rml::Context* context = nullptr;
};

// A temporary folder removed at the end of the test.
class TempDir {
public:
    TempDir() {
        // The process id separates test processes running at once, the counter separates folders
        // within one process.
        path_ = std::filesystem::temp_directory_path() /
                ("rml_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string Write(const std::string& name, const std::string& text) const {
        const auto file = path_ / name;
        // The temporary stream closes at the end of this statement, so the text is written out
        // before the path is returned. Folders inside name must already exist.
        std::ofstream(file, std::ios::binary) << text;
        return file.string();
    }

private:
    std::filesystem::path path_;
    static inline int counter_ = 0;
};

} // namespace rml_test
