#include "zorv/recomp_api/recomp_api.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "mod_args.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/overlays.h"
#include "recompui/ui_context.h"
#include "recompui/ui_state.h"
#include "zaduzudavov/error_handling.h"
#include "zaduzudavov/game_status.h"
#include "zaduzudavov/gfx.h"
#include "zaduzudavov/timers.h"
#include "zorv/config/settings.h"
#include "zorv/renderer/framebuffer_precision.h"

namespace zorv::recomp_api {

namespace {

using zaduzudavov::renderer::AspectRatio;
using zaduzudavov::renderer::RefreshRate;

constexpr float original_aspect_ratio = 4.0f / 3.0f;

void return_s32(recomp_context* ctx, int32_t value) { return_u32(ctx, static_cast<uint32_t>(value)); }

// The text at a0 as a host string (freed here, not by the caller).
std::string arg_text(uint8_t* rdram, recomp_context* ctx, const char* function) {
    char* copy = copy_rdram_str(static_cast<int>(arg_u32(ctx, 0)), rdram, ctx, function);
    if (copy == nullptr) {
        return {};
    }
    std::string text(copy);
    std::free(copy);
    return text;
}

} // namespace

void write_out_word(uint8_t* rdram, uint32_t address, uint32_t value, const char* function) {
    if (!recomp::console_range_valid(address, 4)) {
        char reason[96];
        std::snprintf(reason, sizeof(reason), "out address 0x%08X lies outside console memory", address);
        fatal_mod_error(function, reason);
    }
    recomp::write_u32(rdram, address, value);
}

void fatal_mod_error(const char* function, const char* reason) {
    const std::string message = std::string("Fatal error in mod - ") + function + " : " + reason;
    recompui::fatal_error(function, message.c_str());
}

char* copy_rdram_str(int address, uint8_t* rdram, recomp_context*, const char* function) {
    const auto console_address = static_cast<uint32_t>(address);
    const std::optional<std::string> text = recomp::read_console_string(rdram, console_address);
    if (!text) {
        char reason[96];
        std::snprintf(reason, sizeof(reason), "string at 0x%08X does not end inside console memory", console_address);
        fatal_mod_error(function, reason);
    }
    auto* copy = static_cast<char*>(std::malloc(text->size() + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text->c_str(), text->size() + 1);
    }
    return copy;
}

float game_aspect_ratio(AspectRatio mode, int width, int height) {
    switch (mode) {
    case AspectRatio::Expand:
        // Without a window (height 0) the division has no meaning: keep the console's.
        if (height <= 0) {
            return original_aspect_ratio;
        }
        return std::max(static_cast<float>(width) / static_cast<float>(height), original_aspect_ratio);
    case AspectRatio::Original:
    case AspectRatio::Manual:
        return original_aspect_ratio;
    }
    return original_aspect_ratio;
}

void recomp_get_window_resolution(uint8_t* rdram, recomp_context* ctx) {
    int width = 0;
    int height = 0;
    recompui::get_window_size(width, height);
    write_out_word(rdram, arg_u32(ctx, 0), static_cast<uint32_t>(width), "recomp_get_window_resolution");
    write_out_word(rdram, arg_u32(ctx, 1), static_cast<uint32_t>(height), "recomp_get_window_resolution");
}

void recomp_get_aspect_ratio_mode(uint8_t*, recomp_context* ctx) {
    return_s32(ctx, static_cast<int32_t>(zaduzudavov::renderer::get_graphics_config().ar_option));
}

void recomp_get_aspect_ratio(uint8_t*, recomp_context* ctx) {
    const AspectRatio mode = zaduzudavov::renderer::get_graphics_config().ar_option;
    int width = 0;
    int height = 0;
    if (mode == AspectRatio::Expand) {
        recompui::get_window_size(width, height);
    }
    ctx->f0.fl = game_aspect_ratio(mode, width, height);
}

void recomp_get_hud_ratio_mode(uint8_t*, recomp_context* ctx) {
    return_s32(ctx, static_cast<int32_t>(zaduzudavov::renderer::get_graphics_config().hr_option));
}

void recomp_is_frame_interp_active(uint8_t*, recomp_context* ctx) {
    return_flag(ctx, zaduzudavov::renderer::get_graphics_config().rr_option != RefreshRate::Original);
}

void recomp_high_precision_fb_enabled(uint8_t*, recomp_context* ctx) {
    return_flag(ctx, zorv::renderer::VE64HighPrecisionFBEnabled());
}

void recomp_error_message_box(uint8_t* rdram, recomp_context* ctx) {
    const std::string text = arg_text(rdram, ctx, "recomp_error_message_box");
    zaduzudavov::error_handling::message_box(text.c_str());
}

void recomp_exit_with_error(uint8_t* rdram, recomp_context* ctx) {
    const std::string text = arg_text(rdram, ctx, "recomp_exit_with_error");
    zaduzudavov::error_handling::message_box(text.c_str());
    zaduzudavov::error_handling::quick_exit(__FILE__, __LINE__, "recomp_exit_with_error", 1);
}

void recomp_exit(uint8_t*, recomp_context*) { zaduzudavov::quit(); }

void recomp_powf(uint8_t*, recomp_context* ctx) { ctx->f0.fl = std::pow(ctx->f12.fl, ctx->f14.fl); }

void recomp_time_us(uint8_t*, recomp_context* ctx) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(zaduzudavov::time_since_start());
    ctx->r2 = recomp::sign_extend(static_cast<uint32_t>(micros.count()));
}

void recomp_get_hud_mode(uint8_t*, recomp_context* ctx) {
    return_s32(ctx, static_cast<int32_t>(zorv::config::get_hud_mode()));
}

void recomp_get_minimap_mode(uint8_t*, recomp_context* ctx) {
    return_s32(ctx, static_cast<int32_t>(zorv::config::get_minimap_mode()));
}

void recomp_get_bgm_volume(uint8_t*, recomp_context* ctx) { return_s32(ctx, zorv::config::get_bgm_volume()); }

void recomp_get_sfx_volume(uint8_t*, recomp_context* ctx) { return_s32(ctx, zorv::config::get_sfx_volume()); }

void recomp_get_dialog_volume(uint8_t*, recomp_context* ctx) { return_s32(ctx, zorv::config::get_dialog_volume()); }

void recomp_get_subtitles_enabled(uint8_t*, recomp_context* ctx) {
    return_flag(ctx, zorv::config::get_subtitles_enabled());
}

void recomp_get_refresh_rate_internal(uint8_t*, recomp_context* ctx) {
    const zaduzudavov::renderer::GraphicsConfig config = zaduzudavov::renderer::get_graphics_config();
    switch (config.rr_option) {
    case RefreshRate::Manual:
        return_s32(ctx, config.rr_manual_value);
        return;
    case RefreshRate::Display:
        return_s32(ctx, static_cast<int32_t>(zaduzudavov::get_display_refresh_rate()));
        return;
    case RefreshRate::Original:
        break;
    }
    return_s32(ctx, 30);
}

void register_general_exports() {
    using recomp::overlays::register_base_export;
    register_base_export("recomp_get_window_resolution", recomp_get_window_resolution);
    register_base_export("recomp_get_aspect_ratio_mode", recomp_get_aspect_ratio_mode);
    register_base_export("recomp_get_aspect_ratio", recomp_get_aspect_ratio);
    register_base_export("recomp_get_hud_ratio_mode", recomp_get_hud_ratio_mode);
    register_base_export("recomp_is_frame_interp_active", recomp_is_frame_interp_active);
    register_base_export("recomp_high_precision_fb_enabled", recomp_high_precision_fb_enabled);
    register_base_export("recomp_error_message_box", recomp_error_message_box);
    register_base_export("recomp_exit_with_error", recomp_exit_with_error);
    register_base_export("recomp_exit", recomp_exit);
    register_base_export("recomp_powf", recomp_powf);
    register_base_export("recomp_time_us", recomp_time_us);
    register_base_export("recomp_get_hud_mode", recomp_get_hud_mode);
    register_base_export("recomp_get_minimap_mode", recomp_get_minimap_mode);
    register_base_export("recomp_get_bgm_volume", recomp_get_bgm_volume);
    register_base_export("recomp_get_sfx_volume", recomp_get_sfx_volume);
    register_base_export("recomp_get_dialog_volume", recomp_get_dialog_volume);
    register_base_export("recomp_get_subtitles_enabled", recomp_get_subtitles_enabled);
}

} // namespace zorv::recomp_api
