// Viewports: the split-screen rectangles of the four screen layouts, the user views
// that menus place freely (switched on and off once per frame, with two buffers of
// published viewports so that consecutive frames use different records), and the
// scissor and viewport commands that set up one view.
#include <algorithm>
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recomp/mips.h"
#include "recompiled_funcs.h"

#include "view_internal.h"

using namespace game::data;
using namespace game::view;
using recomp::arg;
using recomp::params;
using recomp::read_s32;
using recomp::read_u32;
using recomp::set_result;
using recomp::write_s16;
using recomp::write_s32;
using recomp::write_u32;

namespace vw = game::records::viewport;
namespace v = game::records::vp;

namespace {

constexpr uint32_t mirrored_screen_cheat = 0x4;
// Replaces half the framebuffer height on PAL in every layout, and the quadrant layouts halve it
// again to 72.
constexpr uint32_t pal_half_height = 145;

// The index is not checked here. The functions below that take a view from their caller pass it
// straight on, so it must name an existing record.
uint32_t viewport_record(int32_t view) { return viewports + vw::size * static_cast<uint32_t>(view); }
uint32_t flags_of(const uint8_t* rdram, int32_t view) { return read_u32(rdram, viewport_record(view) + vw::flags); }
void set_flags(uint8_t* rdram, int32_t view, uint32_t flags) {
    write_u32(rdram, viewport_record(view) + vw::flags, flags);
}
// The range is tested before the flags are read, because the active index can lie outside the user
// views. A view with only a pending enable request does not count as on yet.
bool user_view(const uint8_t* rdram, int32_t view) {
    return view >= 0 && view < static_cast<int32_t>(viewport_count) && (flags_of(rdram, view) & vw::flag_on) != 0;
}
bool pal(const uint8_t* rdram) { return read_s32(rdram, tv_type) == tv_type_pal; }
bool mirrored(uint8_t* rdram, recomp_context* ctx) {
    return (recomp::call<uint32_t>(get_filtered_cheats, rdram, ctx) & mirrored_screen_cheat) != 0;
}
// The buffer number is 0 or 1 and selects one of two sets of entries, each with one entry per
// view.
uint32_t user_vp(const uint8_t* rdram, int32_t view) {
    return vp_entry(vp_user_entries + vp_user_buffer_stride * read_u32(rdram, user_view_buffer) +
                    static_cast<uint32_t>(view));
}

struct Rect {
    int32_t x1, y1, x2, y2;
};

// Coordinates in quarter pixels through a float, as the game converts them.
uint32_t quarter(int32_t pixels) { return static_cast<uint32_t>(do_trunc_w_s(CVT_S_W(pixels) * 4.0f)) & 0xFFF; }

void append_scissor(uint8_t* rdram, uint32_t dl, Rect r) {
    // Each coordinate has 12 bits in quarter pixels, x above y. A corner at 320, 240 becomes 1280
    // and 960, so the second word is 0x005003C0. Values from 1024 pixels up, and negative ones,
    // would wrap in the mask.
    game::gfx::append(rdram, dl, 0xED000000 | quarter(r.x1) << 12 | quarter(r.y1), quarter(r.x2) << 12 | quarter(r.y2));
}

// The split-screen rectangle of a view; layout 2 uses the quadrants of layout 3.
Rect split_rect(int32_t layout, int32_t index, uint32_t w, uint32_t h) {
    // The shifts leave a narrow gap between the views that grows with the screen. At 320 x 240 the
    // upper views end at 119 and the lower ones run from 121 to 239, while the left ones end at
    // 159 and the right ones run from 161 to 319.
    const auto s = [](uint32_t value) { return static_cast<int32_t>(value); };
    const int32_t full_w = s(w), full_h = s(h);
    const int32_t top_bottom = s((h >> 1) - (h >> 7)), bottom_top = s((h >> 1) + (h >> 7));
    const int32_t bottom = s(h - (h >> 7));
    const int32_t left_right = s((w >> 1) - (w >> 8)), right_left = s((w >> 1) + (w >> 8)), right = s(w - (w >> 8));
    if (layout == 1) {
        // In the two-way split any index other than 0 gets the lower half.
        return index == 0 ? Rect{0, 0, full_w, top_bottom} : Rect{0, bottom_top, full_w, bottom};
    }
    if (layout == 2 || layout == 3) {
        switch (index) {
        case 0:
            return {0, 0, left_right, top_bottom};
        case 1:
            return {right_left, 0, right, top_bottom};
        case 2:
            return {0, bottom_top, left_right, bottom};
        case 3:
            return {right_left, bottom_top, right, bottom};
        default:
            break;
        }
    }
    // Layout 0, an unknown layout and a quadrant index outside 0 to 3 all end here with the full
    // screen.
    return {0, 0, full_w, full_h};
}

// Reads four consecutive words, so the record must keep x1, y1, x2 and y2 next to each other in
// that order.
void copy_rect(uint8_t* rdram, uint32_t from, const uint32_t (&to)[4]) {
    for (uint32_t k = 0; k < 4; ++k) {
        write_u32(rdram, to[k], read_u32(rdram, from + 4 * k));
    }
}

} // namespace

// (dl, mtx or 0): scissor, viewport and, given a matrix cursor, the view matrices of
// the active view.
RECOMP_FUNC void viewport_main(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("viewport_main", game::vram::viewport_main);
    const uint32_t dl = arg<uint32_t>(ctx, 0);
    const uint32_t mtx = arg<uint32_t>(ctx, 1);
    // The active index is changed on the way to steer the functions called from here, and both
    // exits put this value back.
    const int32_t entered = active_index(rdram);
    int32_t view = entered;
    if (recomp::call<int32_t>(is_player_two_in_control, rdram, ctx) != 0 && layout(rdram) == 0) {
        // The second player's camera in the single full-screen view.
        set_active_index(rdram, 1);
        // The user view is still looked up as view 0, while the active index stays 1 for the
        // matrices.
        view = 0;
    }
    if (user_view(rdram, view)) {
        const int32_t camera = active_index(rdram);
        // viewport_rsp_set finds its viewport through the active index, so the view is made active
        // for that call. The camera's index then returns before the matrices are built, because
        // the two differ when the second player is in control.
        set_active_index(rdram, view);
        const uint32_t r = viewport_record(view);
        append_scissor(rdram, dl,
                       {read_s32(rdram, r + vw::scissor_x1), read_s32(rdram, r + vw::scissor_y1),
                        read_s32(rdram, r + vw::scissor_x2), read_s32(rdram, r + vw::scissor_y2)});
        // The zeros are never used: a user view that is on has its viewport published already by
        // copy_viewports_to_stack.
        recomp::call(viewport_rsp_set, rdram, ctx, dl, 0, 0, 0, 0);
        set_active_index(rdram, camera);
        if (mtx != 0) {
            recomp::call(func_80067D3C, rdram, ctx, dl, mtx);
        }
        set_active_index(rdram, entered);
        return;
    }
    const auto [w, h] = screen(rdram, ctx);
    const bool on_pal = pal(rdram);
    const int32_t index = active_index(rdram);
    // Half sizes and centre for the full width. Layout 1 keeps them and moves only the vertical
    // centre, so its viewport is as tall as the whole screen and the scissor cuts it to one half.
    uint32_t hw = w >> 1;
    uint32_t hh = on_pal ? pal_half_height : h >> 1;
    int32_t cx = static_cast<int32_t>(w >> 1);
    int32_t cy = 0;
    switch (layout(rdram)) {
    case 1:
        append_scissor(rdram, dl, split_rect(1, index, w, h));
        // With a height of 240 the centres are 60 and 180. On PAL only the upper view is moved, by
        // 12 lines.
        if (index == 0) {
            cy = static_cast<int32_t>(h >> 2) - (on_pal ? 12 : 0);
        } else {
            cy = static_cast<int32_t>((h >> 2) + (h >> 1));
        }
        break;
    case 2:
    case 3: {
        // Half sizes for a quarter of the screen: 80 by 60 at 320 x 240, while PAL gets 145 >> 1 =
        // 72 for the height.
        hh >>= 1;
        hw = w >> 2;
        int32_t ox = 0, oy = 0;
        // Bit 0 of the index selects the right column and bit 1 the lower row. At 320 x 240 index
        // 3 gets offsets 160 and 120, so its centre is 240, 180. An index outside 0 to 3 appends
        // no scissor, and the earlier one stays in force.
        if (index >= 0 && index <= 3) {
            ox = (index & 1) != 0 ? static_cast<int32_t>(w >> 1) : 0;
            oy = (index & 2) != 0 ? static_cast<int32_t>(h >> 1) : 0;
            append_scissor(rdram, dl, split_rect(3, index, w, h));
        }
        cx = static_cast<int32_t>(hw) + ox;
        cy = static_cast<int32_t>(hh) + oy;
        if (on_pal) {
            // The upper quadrants move up by 20 lines and the others by 6: with a PAL height of
            // 264 the centres are 52 and 198.
            cy -= index == 0 || index == 1 ? 20 : 6;
        }
        break;
    }
    default:
        append_scissor(rdram, dl, split_rect(0, index, w, h));
        // The centre is 120 for a height of 240, and 145 - 18 = 127 on PAL.
        cy = static_cast<int32_t>(hh) - (on_pal ? 18 : 0);
        break;
    }
    if (on_pal) {
        cx -= 4;
    }
    recomp::call(viewport_rsp_set, rdram, ctx, dl, static_cast<int32_t>(hw), static_cast<int32_t>(hh), cx, cy);
    if (mtx != 0) {
        recomp::call(func_80067D3C, rdram, ctx, dl, mtx);
    }
    set_active_index(rdram, entered);
}

RECOMP_FUNC void viewport_scissor(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("viewport_scissor", game::vram::viewport_scissor);
    const uint32_t dl = arg<uint32_t>(ctx, 0);
    const auto [w, h] = screen(rdram, ctx);
    // Works from the layout and the active index alone, so a user view's own scissor plays no part
    // here.
    append_scissor(rdram, dl, split_rect(layout(rdram), active_index(rdram), w, h));
}

// (dl, half width, half height, centre x, centre y on the stack): points the display
// list at the active view's viewport, filling it unless a user view has its own.
RECOMP_FUNC void viewport_rsp_set(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("viewport_rsp_set", game::vram::viewport_rsp_set);
    const auto [dl, hw, hh, cx, cy] = params<uint32_t, int32_t, int32_t, int32_t, int32_t>(rdram, ctx);
    // A negative horizontal scale mirrors the picture. It is applied only to the viewport filled
    // below; user views got theirs when they were published.
    const int32_t sx = mirrored(rdram, ctx) ? mips::neg32(hw) : hw;
    const int32_t i = active_index(rdram);
    uint32_t vp;
    if (user_view(rdram, i)) {
        vp = user_vp(rdram, i);
    } else {
        vp = vp_entry(static_cast<uint32_t>(i));
        // The viewport holds quarter pixels in signed 16-bit fields, so a centre of 160 is stored
        // as 640.
        write_s16(rdram, vp + v::translation, static_cast<int16_t>(mips::mul32(cx, 4)));
        write_s16(rdram, vp + v::translation + 2, static_cast<int16_t>(mips::mul32(cy, 4)));
        write_s16(rdram, vp + v::scale, static_cast<int16_t>(mips::mul32(sx, 4)));
        write_s16(rdram, vp + v::scale + 2, static_cast<int16_t>(mips::mul32(hh, 4)));
    }
    // The command holds only the address. The record is read when the display list runs, so it
    // must keep its contents until then.
    append_viewport(rdram, dl, vp);
}

// The full screen for 2D drawing; leaves view 0 active.
RECOMP_FUNC void viewport_reset(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("viewport_reset", game::vram::viewport_reset);
    const uint32_t dl = arg<uint32_t>(ctx, 0);
    const auto [w, h] = screen(rdram, ctx);
    // Index 4 makes viewport_rsp_set fill an entry of its own, so the viewports that views 0 to 3
    // have in the same display list are not overwritten.
    set_active_index(rdram, 4);
    append_scissor(rdram, dl, {0, 0, static_cast<int32_t>(w) - 1, static_cast<int32_t>(h) - 1});
    const int32_t hw = static_cast<int32_t>(w >> 1), hh = static_cast<int32_t>(h >> 1);
    recomp::call(viewport_rsp_set, rdram, ctx, dl, hw, hh, hw, hh);
    set_active_index(rdram, 0);
}

// Once per frame: applies the pending switch requests and publishes the user views
// into the other buffer.
RECOMP_FUNC void copy_viewports_to_stack(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("copy_viewports_to_stack", game::vram::copy_viewports_to_stack);
    // Turns 0 into 1 and back. The other buffer keeps the viewports that the previous frame's
    // display list points to.
    write_u32(rdram, user_view_buffer, 1 - read_u32(rdram, user_view_buffer));
    for (int32_t view = 0; view < static_cast<int32_t>(viewport_count); ++view) {
        uint32_t flags = flags_of(rdram, view);
        // A disable request wins if both are set. Both are cleared below, so a request acts once.
        if ((flags & vw::flag_disable) != 0) {
            flags &= ~vw::flag_on;
        } else if ((flags & vw::flag_enable) != 0) {
            flags |= vw::flag_on;
        }
        flags &= ~(vw::flag_enable | vw::flag_disable);
        set_flags(rdram, view, flags);
        if ((flags & vw::flag_on) == 0) {
            continue;
        }
        const uint32_t r = viewport_record(view);
        const auto field = [&](uint32_t offset) { return read_s32(rdram, r + offset); };
        // The corners are inclusive, hence the 1: x1 = 10 and x2 = 109 give a width of 100.
        const int32_t width = mips::add32(mips::sub32(field(vw::x2), field(vw::x1)), 1);
        const int32_t height = mips::add32(mips::sub32(field(vw::y2), field(vw::y1)), 1);
        using mips::mul32, mips::add32;
        // In quarter pixels, twice the width is half of it and four times x1 is the left edge. For
        // x1 = 10 and width 100 that is 200 + 40 = 240, a centre at pixel 60. A centre set by
        // set_viewport_properties replaces this.
        const int32_t tx = (flags & vw::flag_centre_x) != 0 ? mul32(4, field(vw::centre_x))
                                                            : add32(mul32(2, width), mul32(4, field(vw::x1)));
        const int32_t ty = (flags & vw::flag_centre_y) != 0 ? mul32(4, field(vw::centre_y))
                                                            : add32(mul32(2, height), mul32(4, field(vw::y1)));
        // Half the width in quarter pixels: 100 pixels give 200. A given width changes the scale
        // alone and leaves the centre and the scissor as they are.
        int32_t sx = (flags & vw::flag_width) != 0 ? mul32(2, field(vw::width)) : mul32(2, width);
        const int32_t sy = (flags & vw::flag_height) != 0 ? mul32(2, field(vw::height)) : mul32(2, height);
        if (mirrored(rdram, ctx)) {
            sx = mips::neg32(sx);
        }
        const uint32_t vp = user_vp(rdram, view);
        write_s16(rdram, vp + v::translation, static_cast<int16_t>(tx));
        write_s16(rdram, vp + v::translation + 2, static_cast<int16_t>(ty));
        write_s16(rdram, vp + v::scale, static_cast<int16_t>(sx));
        write_s16(rdram, vp + v::scale + 2, static_cast<int16_t>(sy));
    }
}

// (view, now): now switches the view on at once, else at the next frame.
RECOMP_FUNC void camEnableUserView(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("camEnableUserView", game::vram::camEnableUserView);
    const int32_t view = arg<int32_t>(ctx, 0);
    // Switching on at once sets the flag directly, but the viewport itself is written only by
    // copy_viewports_to_stack. A pending disable is dropped either way, so that it cannot undo
    // this call.
    const uint32_t flags = flags_of(rdram, view) | (arg<int32_t>(ctx, 1) != 0 ? vw::flag_on : vw::flag_enable);
    set_flags(rdram, view, flags & ~vw::flag_disable);
}

RECOMP_FUNC void camDisableUserView(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("camDisableUserView", game::vram::camDisableUserView);
    const int32_t view = arg<int32_t>(ctx, 0);
    uint32_t flags = flags_of(rdram, view);
    // The counterpart of camEnableUserView: the on flag is cleared now, or a request is left for
    // the next frame. A pending enable is dropped in both cases.
    flags = arg<int32_t>(ctx, 1) != 0 ? flags & ~vw::flag_on : flags | vw::flag_disable;
    set_flags(rdram, view, flags & ~vw::flag_enable);
}

// (view, x1, y1, x2, y2 on the stack): the frame, and its part on screen as the
// scissor (all 0 when none of it is).
RECOMP_FUNC void viewport_menu_set(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("viewport_menu_set", game::vram::viewport_menu_set);
    auto [view, x1, y1, x2, y2] = params<int32_t, int32_t, int32_t, int32_t, int32_t>(rdram, ctx);
    // The corners may come in any order; the tests and sizes that follow rely on x1 <= x2 and y1
    // <= y2.
    if (x2 < x1) {
        std::swap(x1, x2);
    }
    if (y2 < y1) {
        std::swap(y1, y2);
    }
    const auto [w, h] = screen(rdram, ctx);
    const int32_t sw = static_cast<int32_t>(w), sh = static_cast<int32_t>(h);
    Rect scissor{0, 0, 0, 0};
    // True when at least part of the frame touches the screen. On a 320 wide screen, x from -20 to
    // 400 gives a scissor from 0 to 320.
    if (x1 < sw && x2 >= 0 && y1 < sh && y2 >= 0) {
        scissor = {std::max(x1, 0), std::max(y1, 0), static_cast<uint32_t>(x2) < w ? x2 : sw, std::min(y2, sh)};
    }
    const uint32_t r = viewport_record(view);
    // The frame is stored unclipped, and copy_viewports_to_stack takes size and centre from it. A
    // frame partly off screen is therefore cut off by the scissor, not squeezed.
    const Rect frame{x1, y1, x2, y2};
    const uint32_t fields[2][4] = {{vw::scissor_x1, vw::scissor_y1, vw::scissor_x2, vw::scissor_y2},
                                   {vw::x1, vw::y1, vw::x2, vw::y2}};
    for (uint32_t k = 0; k < 2; ++k) {
        const Rect& rect = k == 0 ? scissor : frame;
        const int32_t values[4] = {rect.x1, rect.y1, rect.x2, rect.y2};
        for (uint32_t c = 0; c < 4; ++c) {
            write_s32(rdram, r + fields[k][c], values[c]);
        }
    }
}

// (view, centre x, centre y, width, height on the stack); 0x8000 leaves a value unset.
RECOMP_FUNC void set_viewport_properties(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_viewport_properties", game::vram::set_viewport_properties);
    const auto [view, cx, cy, w, h] = params<int32_t, int32_t, int32_t, int32_t, int32_t>(rdram, ctx);
    // This is 32768 as a full 32-bit value, so an argument of -32768 is not taken for it.
    constexpr int32_t not_given = 0x8000;
    const uint32_t r = viewport_record(view);
    uint32_t flags = flags_of(rdram, view);
    const struct {
        int32_t value;
        uint32_t offset, flag;
    } values[4] = {{cx, vw::centre_x, vw::flag_centre_x},
                   {cy, vw::centre_y, vw::flag_centre_y},
                   {w, vw::width, vw::flag_width},
                   {h, vw::height, vw::flag_height}};
    for (const auto& value : values) {
        if (value.value == not_given) {
            // Only the flag goes; the old number stays in the record and is ignored while the flag
            // is clear.
            flags &= ~value.flag;
        } else {
            write_s32(rdram, r + value.offset, value.value);
            flags |= value.flag;
        }
    }
    // The flags were read whole and changed bit by bit, so the on state and pending requests
    // survive.
    set_flags(rdram, view, flags);
}

RECOMP_FUNC void check_viewport_background_flag(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("check_viewport_background_flag", game::vram::check_viewport_background_flag);
    // The result is the flag bit itself, to be tested against zero. A view waiting to be switched
    // on still gives 0.
    set_result(ctx, flags_of(rdram, arg<int32_t>(ctx, 0)) & vw::flag_on);
}

// (view, x1, y1, x2, y2 addresses, the last on the stack) -> 0 when the scissor is all 0.
RECOMP_FUNC void copy_viewport_background_size_to_coords(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("copy_viewport_background_size_to_coords",
                                       game::vram::copy_viewport_background_size_to_coords);
    const auto [view, x1, y1, x2, y2] = params<int32_t, uint32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    const uint32_t scissor = viewport_record(view) + vw::scissor_x1;
    copy_rect(rdram, scissor, {x1, y1, x2, y2});
    // viewport_menu_set stores four zeros for a frame wholly off screen, so a result of 0 tells
    // the caller there is nothing to draw. The coordinates are written out in either case.
    bool any = false;
    for (uint32_t k = 0; k < 4; ++k) {
        any = any || read_s32(rdram, scissor + 4 * k) != 0;
    }
    set_result(ctx, any ? 1 : 0);
}

RECOMP_FUNC void copy_viewport_frame_size_to_coords(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("copy_viewport_frame_size_to_coords",
                                       game::vram::copy_viewport_frame_size_to_coords);
    const auto [view, x1, y1, x2, y2] = params<int32_t, uint32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    // These are the unclipped corners, which may be negative or lie beyond the screen, unlike the
    // scissor from the function above.
    copy_rect(rdram, viewport_record(view) + vw::x1, {x1, y1, x2, y2});
}

RECOMP_FUNC void copy_framebuffer_size_to_coords(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("copy_framebuffer_size_to_coords", game::vram::copy_framebuffer_size_to_coords);
    const auto [x1, y1, x2, y2] = params<uint32_t, uint32_t, uint32_t, uint32_t>(rdram, ctx);
    const auto [w, h] = screen(rdram, ctx);
    write_u32(rdram, x1, 0);
    write_u32(rdram, y1, 0);
    // The far corner is the size itself, 320 and 240 for example, not the last pixel.
    write_u32(rdram, x2, w);
    write_u32(rdram, y2, h);
}

// The track-select preview: view 0 of a one-view layout, its camera at the origin
// looking down z for the one call, then put back.
RECOMP_FUNC void camera_init_tracks_menu(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("camera_init_tracks_menu", game::vram::camera_init_tracks_menu);
    const uint32_t dl = arg<uint32_t>(ctx, 0);
    const uint32_t mtx = arg<uint32_t>(ctx, 1);
    // The layout and the active camera are not put back at the end; only the camera's angles and
    // position are.
    recomp::call(cam_set_layout, rdram, ctx, 0);
    recomp::call(set_active_camera, rdram, ctx, 0);
    const uint32_t c = recomp::call<uint32_t>(cam_get_active_camera, rdram, ctx);
    const uint32_t angles[] = {cam::yaw, cam::pitch, cam::roll, cam::pitch_offset};
    const uint32_t positions[] = {cam::x, cam::y, cam::z};
    // Angles and positions are kept as raw bits, so the restore is exact and no float is converted
    // on the way.
    uint16_t saved_angles[4];
    uint32_t saved_positions[3];
    for (uint32_t k = 0; k < 4; ++k) {
        saved_angles[k] = recomp::read_u16(rdram, c + angles[k]);
        // 0x8000 is half a turn in 16-bit angles and goes to the yaw alone; the other three angles
        // become 0.
        recomp::write_u16(rdram, c + angles[k], k == 0 ? 0x8000 : 0);
    }
    for (uint32_t k = 0; k < 3; ++k) {
        saved_positions[k] = read_u32(rdram, c + positions[k]);
        recomp::write_f32(rdram, c + positions[k], 0.0f);
    }
    recomp::call(update_envmap_position, rdram, ctx, 0.0f, 0.0f, -1.0f);
    recomp::call(viewport_main, rdram, ctx, dl, mtx);
    // The restore must follow viewport_main, which sets up the view while the camera record holds
    // the temporary pose.
    for (uint32_t k = 0; k < 4; ++k) {
        recomp::write_u16(rdram, c + angles[k], saved_angles[k]);
    }
    for (uint32_t k = 0; k < 3; ++k) {
        write_u32(rdram, c + positions[k], saved_positions[k]);
    }
}
