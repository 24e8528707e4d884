// The menu element renderer: one menu image drawn with its asset (a sprite flat on the
// screen, a 3D model through a model matrix, a scenery object through the object
// renderer), a model's visible batches sent straight to the menu display list, and the
// fixed camera the menus draw their models with.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using namespace game::data::menus;

namespace {

namespace image = game::records::menu_image;
namespace model = game::records::object_model;
namespace batch = game::records::triangle_batch;
namespace obj = game::records::object;
namespace cam = game::records::camera;

// The command byte fills the top 8 bits of the first word, so parameters can be ORed in below it.
// The two colour commands leave those bits 0 and carry their RGBA in the second word.
constexpr uint32_t set_prim_colour = 0xFA000000;
constexpr uint32_t set_env_colour = 0xFB000000;
constexpr uint32_t load_vertices = 0x04000000;
constexpr uint32_t draw_triangles = 0x05000000;
constexpr uint32_t opaque_white = 0xFFFFFFFF;
// White with a zero low byte, so draw_model can also OR an opacity into it: 128 gives 0xFFFFFF80.
constexpr uint32_t env_white = 0xFFFFFF00;
constexpr int32_t opaque = 255;
constexpr uint32_t vertex_size = 10;
constexpr uint32_t triangle_size = 16;
// The two flag sets differ in bit 2 alone (9 is 1001, 0xD is 1101), which is set for a model drawn
// at less than full opacity.
constexpr uint32_t opaque_render_flags = 9;
constexpr uint32_t faded_render_flags = 0xD;

// Writes one 8-byte command at the cursor and moves the cursor past it. The cursor stays in game
// memory because the game's own renderers are handed the address of menu_dlist and must carry on
// from the same place, so no copy of it may be held across a call.
void append(uint8_t* rdram, uint32_t w0, uint32_t w1) {
    const uint32_t at = recomp::read_u32(rdram, menu_dlist);
    recomp::write_u32(rdram, at, w0);
    recomp::write_u32(rdram, at + 4, w1);
    recomp::write_u32(rdram, menu_dlist, at + 8);
}

// Clears the top bit alone, so 0x80123450 becomes 0x00123450, the form in which vertex and
// triangle addresses go into the display list.
uint32_t physical(uint32_t address) { return address & 0x7FFFFFFF; }

// The shared tint and the opacity become one primitive colour, red in the top byte and opacity in
// the lowest: tint 255, 128, 0 at opacity 128 gives 0xFF800080.
void draw_sprite(uint8_t* rdram, recomp_context* ctx, uint32_t record, uint32_t sprite, int32_t opacity) {
    const uint32_t tint = uint32_t{recomp::read_u8(rdram, menu_tint_r)} << 24 |
                          uint32_t{recomp::read_u8(rdram, menu_tint_g)} << 16 |
                          uint32_t{recomp::read_u8(rdram, menu_tint_b)} << 8;
    // The mask keeps an opacity wider than a byte from spilling into blue.
    append(rdram, set_prim_colour, tint | (static_cast<uint32_t>(opacity) & 0xFF));
    append(rdram, set_env_colour, env_white);
    recomp::call(render_ortho_triangle_image, rdram, ctx, menu_dlist, menu_matrix, menu_vertices, record, sprite,
                 recomp::read_u32(rdram, menu_sprite_flags));
    // The primitive colour stays in force for later commands, so it goes back to opaque white or
    // the next thing drawn would take this tint.
    append(rdram, set_prim_colour, opaque_white);
}

// The image record supplies the placement for the matrix push and the instance supplies the model.
// The tint bytes are not used here: a model is drawn in white, with the opacity in the low byte
// when it is below 255.
void draw_model(uint8_t* rdram, recomp_context* ctx, uint32_t record, uint32_t instance, int32_t opacity) {
    const bool faded = opacity < opaque;
    append(rdram, set_prim_colour, faded ? env_white | (static_cast<uint32_t>(opacity) & 0xFF) : opaque_white);
    append(rdram, set_env_colour, env_white);
    recomp::call(mtx_cam_push, rdram, ctx, menu_dlist, menu_matrix, record, recomp::read_f32(rdram, menu_pal_scale),
                 0.0f);
    // The batch renderer takes the model, not the instance. It has no opacity argument and reads
    // menu_text_alpha itself, the same word this opacity came from.
    recomp::call(render_track_selection_viewport_border, rdram, ctx,
                 recomp::read_u32(rdram, instance + game::records::model_instance::model));
    // Balances the push above, so this model's matrix does not carry over to the next element.
    recomp::call(mtx_pop, rdram, ctx, menu_dlist, menu_matrix);
    if (faded) {
        append(rdram, set_prim_colour, opaque_white);
    }
}

// Copies the image record's placement into the live object, then lets the object renderer draw it.
// One offset serves both sides of each copy, so the image record and the object must keep
// rotation, scale and position at the same offsets.
void draw_object(uint8_t* rdram, recomp_context* ctx, uint32_t record, uint32_t object, int32_t opacity) {
    for (const uint32_t half : {image::rot_y, image::rot_x, image::rot_z}) {
        recomp::write_u16(rdram, object + half, recomp::read_u16(rdram, record + half));
    }
    // These fields move as raw words, so their bits arrive unchanged with no conversion.
    for (const uint32_t word : {image::scale, image::x, image::y, image::z}) {
        recomp::write_u32(rdram, object + word, recomp::read_u32(rdram, record + word));
    }
    // A non-zero menu_keep_object_anim leaves the object's own frame and model index alone, while
    // placement and opacity are still taken over.
    if (recomp::read_s32(rdram, menu_keep_object_anim) == 0) {
        // The signed byte is widened to a half-word, so -1 stays -1. The model index below takes
        // just the low byte of the image's frame: 0x0102 selects model 2.
        recomp::write_s16(rdram, object + obj::animation_frame, recomp::read_s8(rdram, record + image::anim_frame));
        recomp::write_u8(rdram, object + obj::model_index,
                         static_cast<uint8_t>(recomp::read_u16(rdram, record + image::frame)));
    }
    recomp::write_u8(rdram, object + obj::opacity, static_cast<uint8_t>(opacity));
    recomp::call(render_object, rdram, ctx, menu_dlist, menu_matrix, menu_vertices, object);
}

} // namespace

// (menu image number). An image outside the 18 records, or whose asset is outside the
// tables or not loaded, draws nothing; so does a texture asset.
RECOMP_FUNC void menu_element_render(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_element_render", game::vram::menu_element_render);
    const int32_t n = arg<int32_t>(ctx, 0);
    const uint32_t images = recomp::read_u32(rdram, menu_images);
    const uint32_t table = recomp::read_u32(rdram, menu_asset_table);
    if (images == 0 || table == 0 || n < 0 || n >= static_cast<int32_t>(menu_image_count)) {
        return;
    }
    const uint32_t record = images + image::size * static_cast<uint32_t>(n);
    const int32_t a = recomp::read_s16(rdram, record + image::asset);
    // The index has to be inside both the fixed pointer array and the loaded count, because it is
    // used below for the pointer and for the code table.
    if (a < 0 || a >= static_cast<int32_t>(menu_asset_places) || a >= recomp::read_s16(rdram, menu_asset_count)) {
        return;
    }
    const uint32_t asset = recomp::read_u32(rdram, menu_asset_ptrs + 4 * static_cast<uint32_t>(a));
    // Start-up fills these places with 0, so an asset that has not been loaded since then is
    // passed over here.
    if (asset == 0) {
        return;
    }
    const uint16_t code = recomp::read_u16(rdram, table + 2 * static_cast<uint32_t>(a));
    const int32_t opacity = recomp::read_s32(rdram, menu_text_alpha);
    // The top two bits of the code choose the renderer: 0x8000 a sprite, 0x4000 an object, neither
    // a model. The test for both must come first, since such a code would also pass the sprite
    // test.
    if ((code & 0xC000) == 0xC000) {
        return;
    }
    if ((code & 0x8000) != 0) {
        draw_sprite(rdram, ctx, record, asset, opacity);
    } else if ((code & 0x4000) != 0) {
        draw_object(rdram, ctx, record, asset, opacity);
    } else {
        draw_model(rdram, ctx, record, asset, opacity);
    }
}

// (ObjectModel): the batches in order, hidden ones skipped, each with its material, its
// vertices and its triangles in the game's dialect.
RECOMP_FUNC void render_track_selection_viewport_border(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("render_track_selection_viewport_border",
                                       game::vram::render_track_selection_viewport_border);
    const uint32_t m = arg<uint32_t>(ctx, 0);
    // Read once for the whole model, so every batch is drawn with the same flags.
    const uint32_t flags =
        recomp::read_s32(rdram, menu_text_alpha) != opaque ? faded_render_flags : opaque_render_flags;
    const uint32_t textures = recomp::read_u32(rdram, m + model::textures);
    const uint32_t vertices = recomp::read_u32(rdram, m + model::vertices);
    const uint32_t triangles = recomp::read_u32(rdram, m + model::triangles);
    const uint32_t batches = recomp::read_u32(rdram, m + model::batches);
    const int32_t count = recomp::read_s16(rdram, m + model::batch_count);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t b = batches + batch::size * static_cast<uint32_t>(i);
        if ((recomp::read_u32(rdram, b + batch::flags) & batch::flag_hidden) != 0) {
            continue;
        }
        // The batch holds a byte index into the model's texture entries, and the first word of the
        // entry is the texture's address.
        const uint32_t texture =
            recomp::read_u32(rdram, textures + model::texture_entry_size * recomp::read_u8(rdram, b + batch::texture));
        // The animation frame goes to material_set shifted up by 14 bits, so frame 2 is passed as
        // 0x8000.
        const uint32_t frame = uint32_t{recomp::read_u8(rdram, b + batch::animation_frame)} << 14;
        recomp::call(material_set, rdram, ctx, menu_dlist, texture, flags, frame);
        const int32_t first_vertex = recomp::read_s16(rdram, b + batch::first_vertex);
        const int32_t first_triangle = recomp::read_s16(rdram, b + batch::first_triangle);
        // A batch stores no counts: they come from the starts in the next record. Starts of 0 and
        // 12 mean 12 vertices. The last batch needs a closing record after it that holds the end
        // positions.
        const auto n =
            static_cast<uint32_t>(recomp::read_s16(rdram, b + batch::size + batch::first_vertex) - first_vertex);
        const auto t =
            static_cast<uint32_t>(recomp::read_s16(rdram, b + batch::size + batch::first_triangle) - first_triangle);
        const uint32_t v = vertices + vertex_size * static_cast<uint32_t>(first_vertex);
        const uint32_t tri = triangles + triangle_size * static_cast<uint32_t>(first_triangle);
        // Packs the count less one, two address bits and the byte length. With n = 12 and v & 6 =
        // 2 the word is 0x045A00E0: 11 * 8 + 2 = 0x5A and 12 * 18 + 8 = 0xE0. The count field has
        // room for 32 vertices. The load must precede the triangles that index it.
        append(rdram, load_vertices | (((v & 6) | ((n - 1) << 3)) & 0xFE) << 16 | ((n * 18 + 8) & 0xFFFE), physical(v));
        // For t = 10 the word is 0x059100A0: 9 * 16 + 1 = 0x91 and 10 * 16 = 0xA0. The middle byte
        // has room for 16 triangles.
        append(rdram, draw_triangles | (((t - 1) * 16 + 1) & 0xFF) << 16 | ((t * 16) & 0xFFF0), physical(tri));
    }
}

// The 3D view for menu models: viewport layout 0 with camera 0 turned half a turn and
// placed at (-32, -32, -32) while the view is set up, then put back as it was.
RECOMP_FUNC void menu_camera_centre(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("menu_camera_centre", game::vram::menu_camera_centre);
    recomp::call(cam_set_layout, rdram, ctx, 0);
    recomp::call(set_active_camera, rdram, ctx, 0);
    const uint32_t c = recomp::call<uint32_t>(cam_get_active_camera, rdram, ctx);
    // Saving and restoring walk the same two tables, so a field added to the temporary pose needs
    // a place here too.
    constexpr uint32_t angles[] = {cam::yaw, cam::pitch, cam::roll};
    constexpr uint32_t axes[] = {cam::x, cam::y, cam::z};
    int16_t saved_angles[3];
    float saved_axes[3];
    for (uint32_t k = 0; k < 3; ++k) {
        saved_angles[k] = recomp::read_s16(rdram, c + angles[k]);
        saved_axes[k] = recomp::read_f32(rdram, c + axes[k]);
    }
    // Angles are 16-bit with 65536 to the full turn, so -32768 is the half turn.
    recomp::write_s16(rdram, c + cam::yaw, INT16_MIN);
    recomp::write_s16(rdram, c + cam::pitch, 0);
    recomp::write_s16(rdram, c + cam::roll, 0);
    for (const uint32_t axis : axes) {
        recomp::write_f32(rdram, c + axis, -32.0f);
    }
    // This call and viewport_main run while the temporary pose is in place. Restoring the camera
    // before viewport_main would set up the view from the old position.
    recomp::call(update_envmap_position, rdram, ctx, 0.0f, 0.0f, -1.0f);
    recomp::call(viewport_main, rdram, ctx, menu_dlist, menu_matrix);
    for (uint32_t k = 0; k < 3; ++k) {
        recomp::write_s16(rdram, c + angles[k], saved_angles[k]);
        recomp::write_f32(rdram, c + axes[k], saved_axes[k]);
    }
}
