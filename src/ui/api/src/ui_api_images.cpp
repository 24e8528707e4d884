// Mod textures and image views. The exports only queue a texture's bytes under its
// name and point image elements at that name; the render interface uploads the bytes
// when the UI engine first asks for the name, on the drawing thread.
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "recompui/ui_api.h"
#include "recompui/ui_basic_elements.h"
#include "recompui/ui_state.h"
#include "ui_api_args.h"
#include "ui_api_exports.h"
#include "ui_api_resources.h"

namespace recompui::api {

namespace {

// Larger sides than any UI texture needs; checked before a byte is read, so a mod
// cannot make the host copy gigabytes.
constexpr uint32_t max_texture_side = 8192;

struct TextureState {
    std::mutex mutex;
    std::unordered_set<uint32_t> live_ids;
    uint32_t next_id = 0;
};
TextureState texture_state;

// The staging copy of a texture's bytes, reused by each call on this thread.
thread_local std::vector<char> swapped_image_bytes;

std::string texture_name(uint32_t id) { return "?/mod_api/" + std::to_string(id); }

uint32_t new_texture_id() {
    std::lock_guard lock(texture_state.mutex);
    const uint32_t id = texture_state.next_id++;
    texture_state.live_ids.insert(id);
    return id;
}

void recompui_create_texture_rgba32(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t address = arg_u32(rdram, ctx, 0, __func__);
    const uint32_t width = arg_u32(rdram, ctx, 1, __func__);
    const uint32_t height = arg_u32(rdram, ctx, 2, __func__);
    if (width > max_texture_side || height > max_texture_side) {
        char message[160];
        std::snprintf(message, sizeof(message),
                      "Fatal error in mod - %s: a texture of %u x %u pixels is larger than %u x %u", __func__, width,
                      height, max_texture_side, max_texture_side);
        fatal_error(__func__, message);
    }
    read_block(rdram, address, uint64_t{width} * height * 4, "a texture's pixels", __func__, swapped_image_bytes);
    const uint32_t id = new_texture_id();
    queue_image_from_bytes_rgba32(texture_name(id), swapped_image_bytes, width, height);
    return_u32(ctx, id);
}

void recompui_create_texture_image_bytes(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t address = arg_u32(rdram, ctx, 0, __func__);
    const uint32_t size = arg_u32(rdram, ctx, 1, __func__);
    read_block(rdram, address, size, "an image file", __func__, swapped_image_bytes);
    const uint32_t id = new_texture_id();
    queue_image_from_bytes_file(texture_name(id), swapped_image_bytes);
    return_u32(ctx, id);
}

void recompui_destroy_texture(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t id = arg_u32(rdram, ctx, 0, __func__);
    const std::string name = texture_name(id);
    {
        std::lock_guard lock(texture_state.mutex);
        if (texture_state.live_ids.erase(id) == 1) {
            // The engine defers the release to the drawing thread.
            release_image(name);
            return;
        }
    }
    fatal_error("release_texture", "Fatal error in mod - attempted to destroy texture that doesn't exist!");
}

// Texture ids are not checked here: a name never queued shows the render interface's
// "not found" texture.
void recompui_create_imageview(uint8_t* rdram, recomp_context* ctx) {
    const std::string name = texture_name(arg_u32(rdram, ctx, 2, __func__));
    create<Image>(rdram, ctx, __func__, name);
}

void recompui_set_imageview_texture(uint8_t* rdram, recomp_context* ctx) {
    Style* target = arg_style(rdram, ctx, __func__);
    if (!target->is_element())
        fatal_error(__func__, "Fatal error in mod - attempted to set texture of non-element");
    static_cast<Element*>(target)->set_src(texture_name(arg_u32(rdram, ctx, 1, __func__)));
}

constexpr NamedExport image_exports[] = {RECOMPUI_IMAGE_EXPORTS(RECOMPUI_EXPORT_ROW)};

} // namespace

std::span<const NamedExport> ui_image_export_list() { return image_exports; }

} // namespace recompui::api

namespace recompui {

void register_ui_image_exports() { api::register_export_list(api::ui_image_export_list()); }

} // namespace recompui
