/*
 * Builds the renderer application from the program's settings and drives it for the console OS.
 * The constructor wires up the memories, maps the settings, runs setup and, on success, records
 * the device limits and publishes itself as the active context; when setup reports a failure it
 * drops the application and valid() turns false. After that, tasks go through send_dl and frames
 * through update_screen, which first checks the game state in RDRAM for the aspect override.
 * update_config and that check both write app->userConfig, and gameAspectOverride keeps them in
 * step.
 */
#include "zorv/renderer/render_context.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "hle/ve64_interpreter.h"
#include "hle/ve64_present_queue.h"
#include "hle/ve64_shared_queue_resources.h"
#include "hle/ve64_state.h"
#include "render/ve64_raster_shader_cache.h"
#include "render/ve64_texture_cache.h"
#include "zaduzudavov/gfx.h"
#include "zorv/renderer/framebuffer_precision.h"
#include "zorv/runtime/window.h"

namespace zorv::renderer {

namespace {

using UserConfiguration = VE64::UserConfiguration;

// Guards the pointer below and also keeps its target alive: the destructor must take this mutex
// before it frees the application.
std::mutex active_ve64_context_mutex;
VE64Context* active_ve64_context = nullptr;
// This and the next flag keep their defaults, no anti-aliasing, until a constructor gets past a
// successful setup.
int device_max_msaa = 0;
bool sample_positions_supported = false;

// What the renderer is handed for the console's cartridge header, co-processor memories
// and registers; it never needs the real ones, and the interrupts it raises reach nobody
// (the console OS signals task completion itself).
std::array<uint8_t, 64> dummy_rom_header{};
std::array<uint8_t, 4096> DMEM{};
std::array<uint8_t, 4096> IMEM{};
uint32_t MI_INTR_REG = 0;
uint32_t DPC_START_REG = 0;
uint32_t DPC_END_REG = 0;
uint32_t DPC_CURRENT_REG = 0;
uint32_t DPC_STATUS_REG = 0;
uint32_t DPC_CLOCK_REG = 0;
uint32_t DPC_BUFBUSY_REG = 0;
uint32_t DPC_PIPEBUSY_REG = 0;
uint32_t DPC_TMEM_REG = 0;

void dummy_check_interrupts() {}

// Gathers the pointers the application works on. Apart from RDRAM and the VI block they lead to
// this file's static storage, which outlives any context but is shared by all of them.
VE64::Application::Core make_core(uint8_t* rdram, gfx::WindowHandle window, VE64::MainThreadDispatcher mainThread) {
    VE64::Application::Core core;
    core.window = {window.window, window.view};
    core.HEADER = dummy_rom_header.data();
    core.RDRAM = rdram;
    core.DMEM = DMEM.data();
    core.IMEM = IMEM.data();
    core.MI_INTR_REG = &MI_INTR_REG;
    core.DPC_START_REG = &DPC_START_REG;
    core.DPC_END_REG = &DPC_END_REG;
    core.DPC_CURRENT_REG = &DPC_CURRENT_REG;
    core.DPC_STATUS_REG = &DPC_STATUS_REG;
    core.DPC_CLOCK_REG = &DPC_CLOCK_REG;
    core.DPC_BUFBUSY_REG = &DPC_BUFBUSY_REG;
    core.DPC_PIPEBUSY_REG = &DPC_PIPEBUSY_REG;
    core.DPC_TMEM_REG = &DPC_TMEM_REG;
    // The renderer only reads the VI block, which stays where it is for the process.
    uint32_t* vi = const_cast<uint32_t*>(gfx::get_vi_regs()->data());
    // Each entry points at one 32-bit register, so VI_REGS[i] is word i of the block and later
    // changes to it show through.
    for (size_t i = 0; i < 14; i++) {
        core.VI_REGS[i] = vi + i;
    }
    core.checkInterrupts = dummy_check_interrupts;
    core.mainThread = std::move(mainThread);
    return core;
}

VE64::MainThreadDispatcher host_dispatcher() {
    return {[](std::function<void()> work) { zorv::runtime::dispatch_on_ui_thread(std::move(work)); }};
}

// Clearing the top bit turns a console address into an offset: 0x800E0EFC becomes 0xE0EFC. The
// four bytes are copied without swapping because RDRAM holds each word in host byte order; memcpy
// avoids an aliasing cast.
uint32_t read_word(const uint8_t* rdram, uint32_t address) {
    uint32_t value = 0;
    std::memcpy(&value, rdram + (address & 0x7FFFFFFFu), sizeof(value));
    return value;
}

// With words kept in host order, the bytes inside each word lie reversed on a little-endian host,
// and the XOR with 3 undoes that. For 0x80123A96 the offset 0x123A96 becomes 0x123A95. Leaving it
// out would read a neighbouring byte.
uint8_t read_byte(const uint8_t* rdram, uint32_t address) { return rdram[(address & 0x7FFFFFFFu) ^ 3u]; }

} // namespace

// Values 1 to 3 carry over by number, so this relies on both enums numbering their choices alike.
// Zero, negative and larger values become Original.
UserConfiguration::AspectRatio to_ve64(gfx::AspectRatio option) {
    const int32_t value = static_cast<int32_t>(option);
    return value >= 1 && value <= 3 ? static_cast<UserConfiguration::AspectRatio>(value)
                                    : UserConfiguration::AspectRatio::Original;
}

UserConfiguration::Antialiasing to_ve64(gfx::Antialiasing option) {
    const int32_t value = static_cast<int32_t>(option);
    return value >= 1 && value <= 4 ? static_cast<UserConfiguration::Antialiasing>(value)
                                    : UserConfiguration::Antialiasing::None;
}

UserConfiguration::RefreshRate to_ve64(gfx::RefreshRate option) {
    const int32_t value = static_cast<int32_t>(option);
    return value >= 1 && value <= 3 ? static_cast<UserConfiguration::RefreshRate>(value)
                                    : UserConfiguration::RefreshRate::Original;
}

// Here the numbers differ in meaning between the enums, so the values are matched one by one
// instead of cast. 2 gives Standard, as does any negative number, while 3 goes through as a bare
// number for validate() to settle.
UserConfiguration::InternalColorFormat to_ve64(gfx::HighPrecisionFramebuffer option) {
    switch (static_cast<int32_t>(option)) {
    case 0:
        return UserConfiguration::InternalColorFormat::Automatic;
    case 1:
        return UserConfiguration::InternalColorFormat::High;
    case 3:
        return static_cast<UserConfiguration::InternalColorFormat>(3);
    default: // Off, and anything larger
        return UserConfiguration::InternalColorFormat::Standard;
    }
}

// There is no default case: a number outside the enum, which a settings file could hold, drops out
// of the switch and returns the caller's value.
UserConfiguration::GraphicsAPI to_ve64(gfx::GraphicsApi option, UserConfiguration::GraphicsAPI current) {
    switch (option) {
    case gfx::GraphicsApi::Auto:
        return UserConfiguration::GraphicsAPI::Automatic;
    case gfx::GraphicsApi::D3D12:
        return UserConfiguration::GraphicsAPI::D3D12;
    case gfx::GraphicsApi::Vulkan:
        return UserConfiguration::GraphicsAPI::Vulkan;
    case gfx::GraphicsApi::Metal:
        return UserConfiguration::GraphicsAPI::Metal;
    }
    return current;
}

// On false, mapped is left untouched, so the caller must check the result before using it.
bool map_graphics_api(UserConfiguration::GraphicsAPI api, gfx::GraphicsApi& mapped) {
    switch (api) {
    case UserConfiguration::GraphicsAPI::D3D12:
        mapped = gfx::GraphicsApi::D3D12;
        return true;
    case UserConfiguration::GraphicsAPI::Vulkan:
        mapped = gfx::GraphicsApi::Vulkan;
        return true;
    case UserConfiguration::GraphicsAPI::Metal:
        mapped = gfx::GraphicsApi::Metal;
        return true;
    case UserConfiguration::GraphicsAPI::Automatic:
        mapped = gfx::GraphicsApi::Auto;
        return true;
    }
    return false;
}

void set_application_user_config(UserConfiguration& user, const gfx::GraphicsConfig& config) {
    // Any downsampling option below 2, including zero and negatives, means no downsampling, so d
    // is at least 1 and can serve as a multiplier.
    const int32_t d = config.ds_option >= 2 ? config.ds_option : 1;
    // Settings files may hold any number here: what is not a known choice is the
    // automatic one.
    if (config.res_option == gfx::Resolution::Original) {
        // Rendering is enlarged by the same factor that downsampling later takes away, so the net
        // size stays original: with ds_option 2, both multipliers are 2.
        user.resolution = UserConfiguration::Resolution::Manual;
        user.resolutionMultiplier = d;
        user.downsampleMultiplier = d;
    } else if (config.res_option == gfx::Resolution::Original2x) {
        user.resolution = UserConfiguration::Resolution::Manual;
        // The net result is twice the original size: with ds_option 2 the picture is rendered at
        // 4.0 and reduced by 2.
        user.resolutionMultiplier = 2.0 * d;
        user.downsampleMultiplier = d;
    } else {
        // The scale follows the window here, so resolutionMultiplier keeps its old value and
        // ds_option is ignored.
        user.resolution = UserConfiguration::Resolution::WindowIntegerScale;
        user.downsampleMultiplier = 1;
    }
    if (config.hr_option == gfx::HUDRatioMode::Clamp16x9) {
        user.extAspectRatio = UserConfiguration::AspectRatio::Manual;
        user.extAspectTarget = 16.0 / 9.0;
    } else if (config.hr_option == gfx::HUDRatioMode::Full) {
        user.extAspectRatio = UserConfiguration::AspectRatio::Expand;
    } else {
        user.extAspectRatio = UserConfiguration::AspectRatio::Original;
    }
    user.aspectRatio = to_ve64(config.ar_option);
    user.antialiasing = to_ve64(config.msaa_option);
    user.refreshRate = to_ve64(config.rr_option);
    user.refreshRateTarget = config.rr_manual_value;
    user.internalColorFormat = to_ve64(config.hpfb_option);
    user.displayBuffering = 1;
    user.filtering = UserConfiguration::Filtering::AntiAliasedPixelScaling;
    // The pass-through rules above keep values one past each enum; the renderer's
    // threads index by these fields, so they end in range.
    user.validate();
}

// Each bit of the mask equals its sample count, and the tests climb from the lowest, so a gap ends
// the climb. 0x7 gives 2 and 0xF gives 3, but 0xB, which has 8 samples without 4, gives 1.
int compute_max_supported_aa(ruzid::RenderSampleCounts mask) {
    if ((mask & 0x2) == 0) {
        return 0;
    }
    if ((mask & 0x4) == 0) {
        return 1;
    }
    return (mask & 0x8) != 0 ? 3 : 2;
}

float resolution_scale_for(const UserConfiguration& user, uint32_t swapChainHeight) {
    switch (user.resolution) {
    case UserConfiguration::Resolution::Manual:
        return static_cast<float>(user.resolutionMultiplier);
    case UserConfiguration::Resolution::WindowIntegerScale:
        if (swapChainHeight > 0) {
            // Divides by the 240-line base height and rounds up. A height of 1080 gives 1319 / 240
            // = 5, and 720 gives 959 / 240 = 3.
            return std::max(1.0f, static_cast<float>((swapChainHeight + 239u) / 240u));
        }
        return 1.0f;
    case UserConfiguration::Resolution::Original:
        return 1.0f;
    }
    return 1.0f;
}

VE64Context::VE64Context(uint8_t* rdram, gfx::WindowHandle window, bool developer_mode)
    : VE64Context(rdram, window, developer_mode, Options{{}, host_dispatcher()}) {}

VE64Context::VE64Context(uint8_t* rdram_base, gfx::WindowHandle window, bool developer_mode, Options options)
    : rdram(rdram_base) {
    std::fputs("[QMR] Initializing VE64 renderer\n", stderr);
    // The UI's render hooks are registered by the program before the console OS starts
    // (the UI library builds on this one), so its init hook runs inside setup below.

    VE64::ApplicationConfiguration appConfig;
    appConfig.appId = "ve64";
    appConfig.detectDataPath = true;
    appConfig.useConfigurationFile = false;
    app = std::make_unique<VE64::Application>(make_core(rdram, window, std::move(options.mainThread)), appConfig);
    // An empty factory leaves the application's own in place. This has to happen before setup,
    // which is where the interface is needed.
    if (options.createInterface) {
        app->createInterface = std::move(options.createInterface);
    }

    const gfx::GraphicsConfig config = gfx::get_graphics_config();
    set_application_user_config(app->userConfig, config);
    app->userConfig.developerMode = developer_mode;
    app->enhancementConfig.forceBranch = true;
    app->enhancementConfig.scaleLOD = true;
    app->enhancementConfig.fixRectLR = false;
    // After the validation above, so that a refused API is refused rather than quietly
    // turned into the automatic choice.
    app->userConfig.graphicsAPI = to_ve64(config.api_option, app->userConfig.graphicsAPI);

    const VE64::Application::SetupResult result = app->setup(0);
    std::fprintf(stderr, "[QMR] VE64 setup result: %d, graphics API: %d\n", static_cast<int>(result),
                 static_cast<int>(app->chosenGraphicsAPI));
    // The cast to unsigned makes a negative result large, so one comparison catches values on both
    // sides of the known range 0 to 4.
    if (static_cast<uint32_t>(result) >= 5) {
        std::fputs("Unhandled `VE64::Application::SetupResult` ?\n", stderr);
        std::exit(EXIT_FAILURE);
    }
    // The result and the API are stored before the failure check, so that the console OS can still
    // read why a context is not valid.
    setup_result = static_cast<gfx::SetupResult>(result);
    if (!map_graphics_api(app->chosenGraphicsAPI, chosen_api)) {
        std::fputs("Unhandled `VE64::UserConfiguration::GraphicsAPI` ?\n", stderr);
        std::exit(EXIT_FAILURE);
    }
    if (result != VE64::Application::SetupResult::Success) {
        app.reset();
        return;
    }

    app->setFullScreen(config.wm_option == gfx::WindowMode::Fullscreen);
    const ruzid::RenderDevice& device = *app->device;
    sample_positions_supported = device.getCapabilities().sampleLocations;
    // A sample count is usable only if the colour and the depth format both support it, hence the
    // AND of the two masks. Colour 0xF with depth 0x7 leaves 0x7, a limit of 2. Without
    // programmable sample positions the limit is 0 whatever the masks say.
    device_max_msaa =
        sample_positions_supported
            ? compute_max_supported_aa(device.getSampleCountsSupported(ruzid::RenderFormat::R8G8B8A8_UNORM) &
                                       device.getSampleCountsSupported(ruzid::RenderFormat::D32_FLOAT))
            : 0;
    set_high_precision_fb_enabled(app->usesHDR);
    // Publishing comes last, so another thread that preloads shaders can find only a context that
    // is fully set up.
    std::lock_guard<std::mutex> lock(active_ve64_context_mutex);
    active_ve64_context = this;
}

VE64Context::~VE64Context() {
    {
        // The pointer is cleared before the application is freed. A preload running on another
        // thread holds this mutex, so destruction waits for it, and a later one finds null. The
        // comparison keeps a context whose setup failed from unregistering another that is active.
        std::lock_guard<std::mutex> lock(active_ve64_context_mutex);
        if (active_ve64_context == this) {
            active_ve64_context = nullptr;
        }
    }
    app.reset();
}

bool VE64Context::update_config(const gfx::GraphicsConfig& old_config, const gfx::GraphicsConfig& new_config) {
    // Any setting added to the configuration needs a comparison here too, or a change to it alone
    // returns false and is never applied.
    if (old_config.developer_mode == new_config.developer_mode && old_config.res_option == new_config.res_option &&
        old_config.wm_option == new_config.wm_option && old_config.hr_option == new_config.hr_option &&
        old_config.api_option == new_config.api_option && old_config.ar_option == new_config.ar_option &&
        old_config.msaa_option == new_config.msaa_option && old_config.rr_option == new_config.rr_option &&
        old_config.hpfb_option == new_config.hpfb_option && old_config.rr_manual_value == new_config.rr_manual_value &&
        old_config.ds_option == new_config.ds_option) {
        return false;
    }
    if (old_config.wm_option != new_config.wm_option) {
        app->setFullScreen(new_config.wm_option == gfx::WindowMode::Fullscreen);
    }
    set_application_user_config(app->userConfig, new_config);
    // The mapping above has just written the user's aspect ratio. While the override is on,
    // Original must be put back, because update_game_aspect_override acts only on a change of
    // state and would not repair it.
    if (gameAspectOverride) {
        app->userConfig.aspectRatio = UserConfiguration::AspectRatio::Original;
    }
    app->updateUserConfig(true);
    if (old_config.msaa_option != new_config.msaa_option) {
        app->updateMultisampling();
    }
    return true;
}

void VE64Context::enable_instant_present() {
    app->enhancementConfig.presentationMode = VE64::EnhancementConfiguration::PresentationMode::PresentEarly;
    app->updateEnhancementConfig();
}

// The application is used without a null check here and in most other operations, so callers must
// have seen valid() return true.
void VE64Context::send_dl(const zaduzudavov::OSTask* task) {
    // Pack changes are applied before any of the task's work, so one display list does not see the
    // packs change midway.
    texturePacks.check_texture_pack_actions(*app->textureCache);
    app->state->rsp->reset();
    // The masks keep the low 23 bits, an offset within 8 MB of RDRAM: 0x80123450 becomes 0x123450.
    // The microcode is selected before the lists are processed, since it decides how their
    // commands are read.
    app->interpreter->loadUCodeGBI(task->ucode & 0x7FFFFF, task->ucode_data & 0x7FFFFF, true);
    app->processDisplayLists(app->core.RDRAM, task->data_ptr & 0x7FFFFF, 0, true);
}

void VE64Context::update_screen() {
    update_game_aspect_override();
    app->updateScreen();
}

// Acts only when the wanted state differs from gameAspectOverride. It runs on every screen update,
// and the early returns keep it from pushing a new configuration each time.
void VE64Context::update_game_aspect_override() {
    const uint32_t trackMenu = read_word(rdram, game_screen::track_menu_active);
    const uint8_t postrace = read_byte(rdram, game_screen::postrace_viewport);
    const int32_t gameMode = static_cast<int32_t>(read_word(rdram, game_screen::game_mode));
    const int32_t menuId = static_cast<int32_t>(read_word(rdram, game_screen::current_menu));
    // Setting the variable to anything, even an empty value, turns the trace on. The remembered
    // scene is updated only while tracing.
    if (std::getenv("QMR_SCENE_TRACE") != nullptr && (gameMode != previous_game_mode || menuId != previous_menu_id)) {
        std::fprintf(stderr, "[QMR SCENE] gameMode=%d menuId=%d\n", gameMode, menuId);
        previous_game_mode = gameMode;
        previous_menu_id = menuId;
    }
    UserConfiguration::AspectRatio aspect = UserConfiguration::AspectRatio::Original;
    // Either flag is enough by itself, whatever the mode and menu say; those are consulted only
    // when both flags are zero.
    if (trackMenu != 0 || postrace != 0) {
        if (gameAspectOverride) {
            return;
        }
        gameAspectOverride = true;
    } else {
        // Both must match: gameMode 1 with menuId 17 turns the override on, while the same menu id
        // in another mode turns it off.
        const bool wanted = gameMode == game_screen::game_mode_menu && menuId == game_screen::menu_results;
        if (wanted == gameAspectOverride) {
            return;
        }
        gameAspectOverride = wanted;
        if (!wanted) {
            // The ratio is read from the current settings rather than from a saved copy, so a
            // change the user made during the override takes effect now.
            aspect = to_ve64(gfx::get_graphics_config().ar_option);
        }
    }
    app->userConfig.aspectRatio = aspect;
    app->updateUserConfig(false);
    std::fprintf(stderr, "[QMR] Authored 4:3 aspect override %s\n", gameAspectOverride ? "enabled" : "disabled");
}

void VE64Context::shutdown() {
    // Does nothing for a context whose setup failed. The application object itself stays until the
    // destructor.
    if (app != nullptr) {
        app->end();
    }
}

uint32_t VE64Context::get_display_framerate() const {
    VE64::SharedQueueResources* shared = app->presentQueue->ext.sharedResources;
    // The rate sits in resources shared with the renderer's queues, so it is read under their
    // configuration mutex.
    std::lock_guard<std::mutex> lock(shared->configurationMutex);
    return shared->swapChainRate;
}

float VE64Context::get_resolution_scale() const {
    // The height stays 0 while there are no shared resources, which makes the window-based scale
    // come out as 1.0.
    uint32_t height = 0;
    if (app->sharedQueueResources != nullptr) {
        std::lock_guard<std::mutex> lock(app->sharedQueueResources->configurationMutex);
        height = app->sharedQueueResources->swapChainHeight;
    }
    return resolution_scale_for(app->userConfig, height);
}

// Returns quietly when the application, the shader cache or the uber shader is absent, so it may
// be called on a context whose setup failed.
void VE64Context::preload_common_shaders() {
    if (app == nullptr || app->rasterShaderCache == nullptr) {
        return;
    }
    VE64::RasterShaderUber* uber = app->rasterShaderCache->getGPUShaderUber();
    if (uber == nullptr) {
        return;
    }
    std::fputs("[QMR] Finalizing VE64 common shader pipelines\n", stderr);
    const auto start = std::chrono::steady_clock::now();
    uber->waitForPipelineCreation();
    // The steady clock is immune to changes of the system time. The division below drops the
    // remainder, so 1,999,999 ns prints as 1 ms.
    const long long ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "[QMR] VE64 common shader pipelines ready in %lld ms\n", ns / 1000000);
}

std::unique_ptr<gfx::RendererContext> create_render_context(uint8_t* rdram, gfx::WindowHandle window,
                                                            bool developer_mode) {
    return std::make_unique<VE64Context>(rdram, window, developer_mode);
}

int VE64MaxMSAA() { return device_max_msaa; }

bool VE64SamplePositionsSupported() { return sample_positions_supported; }

void preload_common_shaders() {
    // The lock is held for the whole wait, not just while the pointer is read; otherwise the
    // graphics thread could destroy the context during the preload.
    std::lock_guard<std::mutex> lock(active_ve64_context_mutex);
    if (active_ve64_context != nullptr) {
        active_ve64_context->preload_common_shaders();
    }
}

} // namespace zorv::renderer
