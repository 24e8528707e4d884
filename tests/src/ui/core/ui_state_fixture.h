// Fixture of the UI state's tests: the UI built by its init hook on the recording
// fake device, message boxes and the cursor recorded instead of shown, the game's
// status, bindings and input clock set by the test; torn down after each test.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rml.h>

#include "recompui/recompui.h"
#include "recompui/ui_context.h"
#include "test_support/fake_render_device.h"
#include "ui_state_impl.h"

namespace ui_state_test {

class FakeFramebuffer final : public ruzid::RenderFramebuffer {
public:
    FakeFramebuffer(uint32_t width, uint32_t height) : width(width), height(height) {}
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    uint32_t width, height;
};

// Menus that only make an empty context each, so that the UI state has a launcher and a
// configuration context to show.
inline recompui::ContextId launcher_context = recompui::ContextId::null();
inline recompui::ContextId config_context = recompui::ContextId::null();
class EmptyMenu final : public recompui::MenuController {
public:
    explicit EmptyMenu(recompui::ContextId& id) : id(id) {}
    void load_document() override { id = recompui::create_context(); }
    void register_events(recompui::UiEventListenerInstancer&) override {}
    void make_bindings(Rml::Context*) override {}

private:
    recompui::ContextId& id;
};
inline recompui::Menus empty_menus() {
    recompui::Menus menus;
    menus.create_launcher_menu = []() -> std::unique_ptr<recompui::MenuController> {
        return std::make_unique<EmptyMenu>(launcher_context);
    };
    menus.create_config_menu = []() -> std::unique_ptr<recompui::MenuController> {
        return std::make_unique<EmptyMenu>(config_context);
    };
    menus.launcher_context = [] { return launcher_context; };
    menus.config_context = [] { return config_context; };
    return menus;
}

// Shared state the replaced services read (they are plain function pointers).
struct World {
    bool game_started = false;
    bool input_disabled = false;
    int toggle_menu_button = SDL_CONTROLLER_BUTTON_START;
    std::vector<std::string> boxes;
    std::vector<bool> cursor;
    std::chrono::system_clock::time_point clock{};
};
inline World world;

class UiStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        world = World{};
        recompui::detail::set_message_box_window([](const char* text) { world.boxes.emplace_back(text); });
        recompui::detail::InputServices services;
        services.all_input_disabled = [] { return world.input_disabled; };
        services.is_game_started = [] { return world.game_started; };
        services.controller_button = [](int game_input, int slot) {
            return game_input == static_cast<int>(zorv::input::GameInput::TOGGLE_MENU) && slot == 0
                       ? world.toggle_menu_button
                       : -1;
        };
        services.get_scanned_input = [] { return zorv::input::InputField{}; };
        services.set_cursor_visible = [](bool visible) { world.cursor.push_back(visible); };
        recompui::detail::set_input_services(services);
        recompui::detail::set_input_clock([] { return world.clock; });
        recompui::detail::reset_key_repeat();
        SDL_Event ignored;
        while (recompui::try_deque_event(ignored)) {
        }
        launcher_context = recompui::ContextId::null();
        config_context = recompui::ContextId::null();
        install_menus();
        recompui::init_hook(&interface, &device);
        ASSERT_NE(recompui::detail::get_ui_state(), nullptr);
    }
    void TearDown() override {
        if (!recompui::current_context_or_none().is_null())
            recompui::try_close_current_context();
        recompui::shutdown();
        recompui::set_menus({});
        recompui::detail::set_input_services({});
        recompui::detail::set_input_clock(nullptr);
        recompui::detail::set_message_box_window(nullptr);
    }

    // The menus the UI state builds; the menus' own tests put the real ones in.
    virtual void install_menus() { recompui::set_menus(empty_menus()); }

    recompui::UIState& state() { return *recompui::detail::get_ui_state(); }
    void frame(uint32_t height = 1080) {
        FakeFramebuffer framebuffer(height * 16 / 9, height);
        recompui::draw_hook(list.get(), &framebuffer);
    }

    test_support::FakeRenderInterface interface;
    test_support::FakeRenderDevice device;
    std::unique_ptr<test_support::FakeRenderCommandList> list = std::make_unique<test_support::FakeRenderCommandList>(
        &device.log, "frame", ruzid::RenderCommandListType::DIRECT);
};

} // namespace ui_state_test
