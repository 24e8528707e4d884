// The fixture of the object-drawing tests: the object core up with the trigonometry
// tables, the graphics core's drawing routines faked so that each leaves one marker
// command in the list it was handed (so the order of everything is visible in one
// list), misc assets at fixed places, headers written beside hand-built objects, and
// the working display-list cursor read back as commands.
#pragma once

#include <cstdint>
#include <vector>

#include "object_motion_fixture.h"
#include "test_support/display_list.h"
#include "test_support/model_assets.h"

namespace draw_test {

using test_support::Command;
namespace ob = game::records::object;
namespace rd = game::records::racer_data;

// Markers of the faked routines: opcode byte, then what tells the calls apart.
inline Command cam_push(uint32_t transform) { return {0xE1000000, transform}; }
inline Command head_push(int32_t angle) { return {0xE2000000, static_cast<uint32_t>(angle)}; }
inline Command shear_push(uint32_t effect) { return {0xE3000000, effect}; }
inline Command pop() { return {0xE4000000, 0}; }
inline Command material(uint32_t texture, uint32_t flags) { return {0xE5000000 | (flags & 0xFFFF), texture}; }
inline Command sprite(uint32_t transform, uint32_t flags) { return {0xE6000000 | (flags & 0xFFFF), transform}; }
inline Command xlu(uint32_t variant, uint32_t prim) { return {0xE7000000 | variant, prim}; }
inline Command mode_reset() { return {0xE8000000, 0}; }
inline Command particle(uint32_t p) { return {0xE9000000, p}; }

// The commands the drawing writes itself.
inline Command env(uint32_t colour) { return {0xFB000000, colour}; }
inline Command prim(uint32_t colour) { return {0xFA000000, colour}; }
inline Command matrix_slot(uint32_t slot) { return {0xBC00000A, 64 * slot}; }
inline Command vertices(uint32_t address, uint32_t n, bool appended = false) {
    return {0x04000000 | ((((n - 1) << 3) + (address & 6) + (appended ? 1 : 0)) & 0xFF) << 16 | (n * 18 + 8),
            address & 0x7FFFFFFF};
}
inline Command triangles(uint32_t address, uint32_t m, bool textured) {
    return {0x05000000 | ((((m - 1) << 4) + (textured ? 1 : 0)) & 0xFF) << 16 | (m * 16), address & 0x7FFFFFFF};
}

class DrawTest : public motion_test::MotionTest {
protected:
    static constexpr uint32_t header_area = 0x807C0000; // 0x100 per header
    static constexpr uint32_t misc_area = 0x807D0000;   // 0x400 per misc asset id
    static constexpr uint32_t matrices = 0x80491000, verts = 0x80492000;

    DrawTest() {
        faking_drawing_calls = true;
        const auto mark = [this](const char* name, unsigned list_arg, auto marker) {
            log_.actions[name] = [list_arg, marker](uint8_t* rdram, recomp_context* ctx) {
                const uint32_t list = list_arg < 4 ? recomp::arg<uint32_t>(ctx, list_arg) : 0;
                const Command c = marker(rdram, ctx);
                game::gfx::append(rdram, list, c.w0, c.w1);
            };
        };
        const auto a = [](recomp_context* ctx, unsigned i) { return recomp::arg<uint32_t>(ctx, i); };
        const auto s = [](uint8_t* rdram, recomp_context* ctx, unsigned i) {
            return recomp::stack_arg<uint32_t>(rdram, ctx, i);
        };
        mark("mtx_cam_push", 0, [a](uint8_t*, recomp_context* ctx) { return cam_push(a(ctx, 2)); });
        mark("mtx_head_push", 0, [a](uint8_t*, recomp_context* ctx) { return head_push(int16_t(a(ctx, 3))); });
        mark("mtx_shear_push", 0, [a](uint8_t*, recomp_context* ctx) { return shear_push(a(ctx, 2)); });
        mark("mtx_pop", 0, [](uint8_t*, recomp_context*) { return pop(); });
        mark("material_set", 0, [a](uint8_t*, recomp_context* ctx) { return material(a(ctx, 1), a(ctx, 2)); });
        mark("gfx_init_basic_xlu", 0, [a](uint8_t*, recomp_context* ctx) { return xlu(a(ctx, 1), a(ctx, 2)); });
        mark("rendermode_reset", 0, [](uint8_t*, recomp_context*) { return mode_reset(); });
        mark("render_sprite_billboard", 0, [a, s](uint8_t* rdram, recomp_context* ctx) {
            const Command c = sprite(a(ctx, 3), s(rdram, ctx, 5));
            recomp::set_result(ctx, 1);
            return c;
        });
        mark("render_particle", 1, [a](uint8_t*, recomp_context* ctx) { return particle(a(ctx, 0)); });
        log_.actions["get_misc_asset"] = [](uint8_t*, recomp_context* ctx) {
            recomp::set_result(ctx, misc_area + 0x400 * recomp::arg<uint32_t>(ctx, 0));
        };
        recomp::write_u32(rdram(), game::data::draw_mtx, matrices);
        recomp::write_u32(rdram(), game::data::draw_vtx, verts);
        gfx_.reset();
    }

    static uint32_t misc(uint32_t id) { return misc_area + 0x400 * id; }

    // Writes the header beside the others and makes it the object's.
    uint32_t give_header(uint32_t object, const test_support::ObjectHeaderBuilder& header) {
        const uint32_t at = header_area + 0x100 * headers_++;
        const test_support::Bytes image = header.build();
        for (size_t i = 0; i < image.size(); ++i) {
            recomp::write_u8(rdram(), at + static_cast<uint32_t>(i), image[i]);
        }
        recomp::write_u32(rdram(), object + ob::header, at);
        return at;
    }
    // A hand-built object with a header of this model kind and slot count.
    uint32_t drawn_object(uint8_t kind, uint8_t slots = 1, int16_t behaviour = 0) {
        const uint32_t object = add_object(0, 0, 0, {}, behaviour);
        give_header(object, test_support::ObjectHeaderBuilder().models(kind, std::vector<uint32_t>(slots, 0)));
        recomp::write_u8(rdram(), object + ob::opacity, 255);
        return object;
    }
    void set_slot(uint32_t object, uint32_t slot, uint32_t value) {
        recomp::write_u32(rdram(), u32(object + ob::models) + 4 * slot, value);
    }
    std::vector<Command> commands() const { return gfx_.commands(); }
    std::vector<game_test::Call> calls(const char* name) const { return log_.named(name); }

    test_support::DisplayListCapture gfx_{rdram(), 0x80480010, game::data::draw_gfx};

private:
    uint32_t headers_ = 0;
};

} // namespace draw_test
