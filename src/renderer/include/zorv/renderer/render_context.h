// The host render context: the console OS's "Gfx Thread" creates one through
// create_render_context and drives it with graphics tasks, screen updates,
// configuration changes and shutdown. It owns the renderer application, maps the
// program's graphics settings onto the renderer's configuration, records the device's
// anti-aliasing limits for the settings menu, applies queued texture-pack actions before
// each task, and puts the game's authored 4:3 picture back on the screens that were
// drawn for it, which it recognises from game state in RDRAM.
//
// Threads: every RendererContext operation runs on the "Gfx Thread", one at a time.
// preload_common_shaders may come from any thread (it holds the active-context mutex
// while it waits). VE64MaxMSAA and VE64SamplePositionsSupported are written before the
// console OS reports the renderer ready and read afterwards without locks.
#pragma once

#include <cstdint>
#include <memory>

#include "hle/ve64_application.h"
#include "ruzid/render_types.h"
#include "zaduzudavov/callbacks.h"
#include "zaduzudavov/renderer_types.h"
#include "zorv/renderer/texture_packs.h"

namespace zorv::renderer {

namespace gfx = zaduzudavov::renderer;

// The single-value rules of the settings mapping; values outside the ranges below map
// to the first (Original / None / Standard).
VE64::UserConfiguration::AspectRatio to_ve64(gfx::AspectRatio option);
VE64::UserConfiguration::Antialiasing to_ve64(gfx::Antialiasing option);
VE64::UserConfiguration::RefreshRate to_ve64(gfx::RefreshRate option);
VE64::UserConfiguration::InternalColorFormat to_ve64(gfx::HighPrecisionFramebuffer option);
// The graphics API a setting asks for; an unknown value leaves `current`.
VE64::UserConfiguration::GraphicsAPI to_ve64(gfx::GraphicsApi option, VE64::UserConfiguration::GraphicsAPI current);
// The console OS's name of the renderer's API; false for a value outside the four.
bool map_graphics_api(VE64::UserConfiguration::GraphicsAPI api, gfx::GraphicsApi& mapped);

// The settings mapped onto the renderer's configuration, then brought into range.
void set_application_user_config(VE64::UserConfiguration& user, const gfx::GraphicsConfig& config);

// From the mask of supported sample counts: 0 without 2 samples, 1 without 4, 3 with 8,
// else 2.
int compute_max_supported_aa(ruzid::RenderSampleCounts mask);
// The resolution scale the game sees for a configuration and swap-chain height.
float resolution_scale_for(const VE64::UserConfiguration& user, uint32_t swapChainHeight);

// The game state (console addresses the game maintains) that selects the authored 4:3.
namespace game_screen {
inline constexpr uint32_t track_menu_active = 0x800E0EFC;
inline constexpr uint32_t postrace_viewport = 0x80123A96;
inline constexpr uint32_t game_mode = 0x80123A6C;
inline constexpr uint32_t current_menu = 0x800DF9F0;
inline constexpr int32_t game_mode_menu = 1;
inline constexpr int32_t menu_results = 17;
} // namespace game_screen

class VE64Context final : public gfx::RendererContext {
public:
    // What a test replaces: how the GPU interface is made and how main-thread work runs.
    struct Options {
        VE64::Application::InterfaceFactory createInterface;
        VE64::MainThreadDispatcher mainThread;
    };

    VE64Context(uint8_t* rdram, gfx::WindowHandle window, bool developer_mode);
    VE64Context(uint8_t* rdram, gfx::WindowHandle window, bool developer_mode, Options options);
    ~VE64Context() override;
    VE64Context(const VE64Context&) = delete;
    VE64Context& operator=(const VE64Context&) = delete;

    bool valid() override { return app != nullptr; }
    bool update_config(const gfx::GraphicsConfig& old_config, const gfx::GraphicsConfig& new_config) override;
    void enable_instant_present() override;
    void send_dl(const zaduzudavov::OSTask* task) override;
    void update_screen() override;
    void shutdown() override;
    uint32_t get_display_framerate() const override;
    float get_resolution_scale() const override;

    // Blocks until the uber shader's pipelines exist (prints how long that took).
    void preload_common_shaders();
    void update_game_aspect_override();

    VE64::Application* application() const { return app.get(); }
    bool game_aspect_override_active() const { return gameAspectOverride; }

private:
    uint8_t* rdram = nullptr;
    std::unique_ptr<VE64::Application> app;
    bool gameAspectOverride = false;
    TexturePackState texturePacks;
    // The scene last printed by the scene trace; the first update always prints.
    int32_t previous_game_mode = int32_t(0x80000000u);
    int32_t previous_menu_id = int32_t(0x80000000u);
};

// The console OS's renderer callback.
std::unique_ptr<gfx::RendererContext> create_render_context(uint8_t* rdram, gfx::WindowHandle window,
                                                            bool developer_mode);

int VE64MaxMSAA();
bool VE64SamplePositionsSupported();
// Runs the active context's preload_common_shaders, when a context came up.
void preload_common_shaders();

} // namespace zorv::renderer
