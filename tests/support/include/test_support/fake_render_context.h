// A recording render context for tests of the console OS's graphics side: it keeps
// every call it receives (with the task copies, configurations and video registers
// it was given) and answers as the test sets it up. The state outlives the context,
// which the "Gfx Thread" creates and destroys.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "zaduzudavov/callbacks.h"
#include "zaduzudavov/events.h"
#include "zaduzudavov/gfx.h"

namespace test_support {

struct FakeRendererState {
    // Answers, set before the context is created (or under the mutex).
    bool valid = true;
    zaduzudavov::renderer::SetupResult setup_result = zaduzudavov::renderer::SetupResult::Success;
    zaduzudavov::renderer::GraphicsApi chosen_api = zaduzudavov::renderer::GraphicsApi::Vulkan;
    std::vector<bool> config_answers; // one per update_config call; true once used up
    uint32_t display_framerate = 60;
    float resolution_scale = 1.0f;
    std::function<void(const zaduzudavov::OSTask&)> on_send_dl; // runs inside send_dl

    // What it saw.
    mutable std::mutex mutex;
    std::vector<std::string> calls; // "create", "update_config", "enable_instant_present", "send_dl", ...
    bool developer_mode = false;
    std::vector<std::pair<zaduzudavov::renderer::GraphicsConfig, zaduzudavov::renderer::GraphicsConfig>> updates;
    std::vector<zaduzudavov::OSTask> tasks;
    std::vector<zaduzudavov::ViRegisters> screens;

    void record(const std::string& call) {
        std::lock_guard lock(mutex);
        calls.push_back(call);
    }
    size_t count(const std::string& call) const {
        std::lock_guard lock(mutex);
        size_t n = 0;
        for (const std::string& c : calls) {
            n += c == call ? 1 : 0;
        }
        return n;
    }
    std::vector<std::string> snapshot() const {
        std::lock_guard lock(mutex);
        return calls;
    }
};

class FakeRenderContext final : public zaduzudavov::renderer::RendererContext {
public:
    explicit FakeRenderContext(FakeRendererState& state) : state_(state) {
        setup_result = state.setup_result;
        chosen_api = state.chosen_api;
        state_.record("create");
    }
    ~FakeRenderContext() override { state_.record("destroy"); }

    bool valid() override { return state_.valid; }
    bool update_config(const zaduzudavov::renderer::GraphicsConfig& current,
                       const zaduzudavov::renderer::GraphicsConfig& requested) override {
        std::lock_guard lock(state_.mutex);
        state_.calls.push_back("update_config");
        const size_t index = state_.updates.size();
        state_.updates.emplace_back(current, requested);
        return index < state_.config_answers.size() ? state_.config_answers[index] : true;
    }
    void enable_instant_present() override { state_.record("enable_instant_present"); }
    void send_dl(const zaduzudavov::OSTask* task) override {
        {
            std::lock_guard lock(state_.mutex);
            state_.calls.push_back("send_dl");
            state_.tasks.push_back(*task);
        }
        if (state_.on_send_dl) {
            state_.on_send_dl(*task);
        }
    }
    void update_screen() override {
        std::lock_guard lock(state_.mutex);
        state_.calls.push_back("update_screen");
        state_.screens.push_back(*zaduzudavov::renderer::get_vi_regs());
    }
    void shutdown() override { state_.record("shutdown"); }
    uint32_t get_display_framerate() const override { return state_.display_framerate; }
    float get_resolution_scale() const override { return state_.resolution_scale; }

private:
    FakeRendererState& state_;
};

// The state the slot below hands to every context it creates.
inline FakeRendererState* fake_renderer_state = nullptr;

inline std::unique_ptr<zaduzudavov::renderer::RendererContext>
create_fake_render_context(uint8_t*, zaduzudavov::renderer::WindowHandle, bool developer_mode) {
    fake_renderer_state->developer_mode = developer_mode;
    return std::make_unique<FakeRenderContext>(*fake_renderer_state);
}

// A renderer table whose contexts record into state.
inline zaduzudavov::renderer::callbacks_t fake_renderer_callbacks(FakeRendererState* state) {
    fake_renderer_state = state;
    zaduzudavov::renderer::callbacks_t callbacks;
    callbacks.create_render_context = create_fake_render_context;
    return callbacks;
}

} // namespace test_support
