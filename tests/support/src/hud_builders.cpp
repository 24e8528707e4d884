// The HUD's asset table, element templates, layout tables and the call-recording
// fixture (hud_builders.h).
#include "test_support/hud_builders.h"

#include <gtest/gtest.h>

#include "recomp/memory.h"
#include "recompiled_funcs.h"

// The __wrap_ and __real_ names follow the linker's wrap option, which sends calls for a symbol to
// __wrap_ and keeps the original reachable as __real_. A wrapped call is logged only while a
// HudTest has the fakes on and a log is active; otherwise the original runs, so other tests in the
// same program see normal behaviour.
#define QMR_WRAP_HUD_CALL(name, args)                                                                                  \
    extern "C" void __real_##name(uint8_t* rdram, recomp_context* ctx);                                                \
    extern "C" void __wrap_##name(uint8_t* rdram, recomp_context* ctx) {                                               \
        if (test_support::HudTest::faking_hud_calls && game_test::active_log != nullptr) {                             \
            game_test::log_call<args>(#name, rdram, ctx);                                                              \
        } else {                                                                                                       \
            __real_##name(rdram, ctx);                                                                                 \
        }                                                                                                              \
    }
// Generates one wrapper per list entry. The two lists after this one use the same pattern with a
// further flag each, faking_element_render or faking_hud_parts, so a test can run the real drawing
// code while the calls beneath it are still logged.
QMR_HUD_WRAPPED_CALLS(QMR_WRAP_HUD_CALL)
#undef QMR_WRAP_HUD_CALL

#define QMR_WRAP_HUD_RENDER_CALL(name, args)                                                                           \
    extern "C" void __real_##name(uint8_t* rdram, recomp_context* ctx);                                                \
    extern "C" void __wrap_##name(uint8_t* rdram, recomp_context* ctx) {                                               \
        if (test_support::HudTest::faking_hud_calls && test_support::HudTest::faking_element_render &&                 \
            game_test::active_log != nullptr) {                                                                        \
            game_test::log_call<args>(#name, rdram, ctx);                                                              \
        } else {                                                                                                       \
            __real_##name(rdram, ctx);                                                                                 \
        }                                                                                                              \
    }
QMR_HUD_RENDER_WRAPPED_CALLS(QMR_WRAP_HUD_RENDER_CALL)
#undef QMR_WRAP_HUD_RENDER_CALL

#define QMR_WRAP_HUD_PART_CALL(name, args)                                                                             \
    extern "C" void __real_##name(uint8_t* rdram, recomp_context* ctx);                                                \
    extern "C" void __wrap_##name(uint8_t* rdram, recomp_context* ctx) {                                               \
        if (test_support::HudTest::faking_hud_calls && test_support::HudTest::faking_hud_parts &&                      \
            game_test::active_log != nullptr) {                                                                        \
            game_test::log_call<args>(#name, rdram, ctx);                                                              \
        } else {                                                                                                       \
            __real_##name(rdram, ctx);                                                                                 \
        }                                                                                                              \
    }
QMR_HUD_PART_WRAPPED_CALLS(QMR_WRAP_HUD_PART_CALL)
#undef QMR_WRAP_HUD_PART_CALL

#define QMR_REAL_HUD_CALL(wrapped, args)                                                                               \
    if (name == #wrapped) {                                                                                            \
        return __real_##wrapped;                                                                                       \
    }
recomp_func_ptr test_support::real_hud_call(const std::string& name) {
    // Expands to a chain of name comparisons over this one list. Names from the render and part
    // lists are not found here and end in the failure below.
    QMR_HUD_WRAPPED_CALLS(QMR_REAL_HUD_CALL)
    ADD_FAILURE() << name << " is not a wrapped HUD call";
    // The failure does not stop the test, so a caller can receive this null pointer and must not
    // call through it.
    return nullptr;
}
#undef QMR_REAL_HUD_CALL

namespace test_support {

namespace {

namespace he = game::records::hud_element;
namespace hud = game::data::hud;

#define QMR_HUD_SLOT_FAKE(slot, args)                                                                                  \
    void fake_hud_##slot(uint8_t* rdram, recomp_context* ctx) { game_test::log_call<args>(#slot, rdram, ctx); }
// These fakes stand behind function pointers and not linker symbols. They check no flag, because
// they are reachable only while the constructor has them installed in the slots.
QMR_HUD_SLOT_CALLS(QMR_HUD_SLOT_FAKE)
#undef QMR_HUD_SLOT_FAKE

void answer(recomp_context* ctx, uint32_t value) { recomp::set_result(ctx, value); }

} // namespace

// Builds the table in the big-endian order of the game's data: a single entry 0x1234 becomes 12 34
// FF FF.
Bytes hud_asset_table_section(const std::vector<uint16_t>& entries) {
    Bytes out;
    for (const uint16_t e : entries) {
        out.push_back(static_cast<uint8_t>(e >> 8));
        out.push_back(static_cast<uint8_t>(e));
    }
    // The end mark is a 16-bit 0xFFFF. give_asset_table relies on it being exactly the last two
    // bytes.
    out.push_back(0xFF);
    out.push_back(0xFF);
    return out;
}

// Stores each value at its record offset with the width the game uses. A field added here also has
// to be added to read_hud_element, or values will not survive a write and a read.
void write_hud_element(uint8_t* rdram, uint32_t a, const HudElementValues& v) {
    recomp::write_s16(rdram, a + he::rotation_y, v.rotation_y);
    recomp::write_s16(rdram, a + he::rotation_x, v.rotation_x);
    recomp::write_s16(rdram, a + he::rotation_z, v.rotation_z);
    recomp::write_s16(rdram, a + he::asset, v.asset);
    recomp::write_f32(rdram, a + he::scale, v.scale);
    recomp::write_f32(rdram, a + he::x, v.x);
    recomp::write_f32(rdram, a + he::y, v.y);
    recomp::write_f32(rdram, a + he::z, v.z);
    recomp::write_s16(rdram, a + he::frame, v.frame);
    recomp::write_s8(rdram, a + he::state, v.state);
    recomp::write_s8(rdram, a + he::timer, v.timer);
    recomp::write_s8(rdram, a + he::counter, v.counter);
    recomp::write_s8(rdram, a + he::last_value, v.last_value);
}

HudElementValues read_hud_element(const uint8_t* rdram, uint32_t a) {
    // The values are matched to members by position, so this order must follow the declaration of
    // HudElementValues. Two swapped fields of the same type would still compile.
    return {recomp::read_s16(rdram, a + he::rotation_y), recomp::read_s16(rdram, a + he::rotation_x),
            recomp::read_s16(rdram, a + he::rotation_z), recomp::read_s16(rdram, a + he::asset),
            recomp::read_f32(rdram, a + he::scale),      recomp::read_f32(rdram, a + he::x),
            recomp::read_f32(rdram, a + he::y),          recomp::read_f32(rdram, a + he::z),
            recomp::read_s16(rdram, a + he::frame),      recomp::read_s8(rdram, a + he::state),
            recomp::read_s8(rdram, a + he::timer),       recomp::read_s8(rdram, a + he::counter),
            recomp::read_s8(rdram, a + he::last_value)};
}

void write_hud_template(uint8_t* rdram, uint32_t n, const HudElementValues& values) {
    // Templates have the same record layout as live elements, so the writer and the address helper
    // are shared and only the base differs.
    write_hud_element(rdram, hud_element_address(hud::hud_element_templates, n), values);
}

// Each place takes six bytes: element, x and y as 16-bit values. Two places fill offsets 0 to 11,
// and the end mark lands at 12.
void write_hud_two_player_layout(uint8_t* rdram, const std::vector<HudTwoPlayerPlace>& places) {
    uint32_t a = hud::hud_layout_two_player;
    for (const auto& p : places) {
        recomp::write_s16(rdram, a, p.element);
        recomp::write_s16(rdram, a + 2, p.x);
        recomp::write_s16(rdram, a + 4, p.y);
        a += 6;
    }
    // A -1 where the next element number would be ends the list. With no places it is the only
    // value written, which makes the list empty.
    recomp::write_s16(rdram, a, -1);
}

// Here a place takes eight bytes, and y sits between the two x values, so the order differs from
// simply adding a field to the two-player record. One place puts the end mark at offset 8.
void write_hud_four_player_layout(uint8_t* rdram, const std::vector<HudFourPlayerPlace>& places) {
    uint32_t a = hud::hud_layout_four_player;
    for (const auto& p : places) {
        recomp::write_s16(rdram, a, p.element);
        recomp::write_s16(rdram, a + 2, p.x_left);
        recomp::write_s16(rdram, a + 4, p.y);
        recomp::write_s16(rdram, a + 6, p.x_right);
        a += 8;
    }
    recomp::write_s16(rdram, a, -1);
}

// Prepares a world in which hud_init and the HUD code can run without the real loaders, camera or
// allocator. Tests may replace any action afterwards, because each one is looked up by the called
// function's name.
HudTest::HudTest() {
    // These switches are static and therefore shared by the whole program. The destructor has to
    // clear them, or later tests would have their calls logged and skipped.
    faking_hud_calls = true;
    // The viewport layout and the material calls are the harness's shared world fakes.
    game_test::faking_world_calls = true;
    // The hub challenge and guide lookups are the harness's shared AI fakes.
    game_test::faking_ai_calls = true;
    // Element drawing and the HUD parts run for real unless a test turns these on.
    faking_element_render = false;
    faking_hud_parts = false;
// Saves the address of each slot with its present value before overwriting it. In the other order
// the fake itself would be saved, and the destructor could not bring the original back.
#define QMR_INSTALL_HUD_SLOT(slot, args)                                                                               \
    saved_slots_.push_back({&game::external::slot, game::external::slot});                                             \
    game::external::slot = fake_hud_##slot;
    QMR_HUD_SLOT_CALLS(QMR_INSTALL_HUD_SLOT)
#undef QMR_INSTALL_HUD_SLOT
    set_tv_type(1);
    // Writes only the end marks, so a test that sets no layout gets empty lists and not whatever
    // the memory holds.
    write_hud_two_player_layout(rdram(), {});
    write_hud_four_player_layout(rdram(), {});
    recomp::write_u32(rdram(), hud::hud_dlist, display_list);
    // A bump allocator: it answers with the current address and then advances by the size rounded
    // up to 16. A request for 20 bytes moves on by (20 + 15) & ~15 = 32. Nothing is freed, and a
    // request for zero bytes leaves the next block at the same address.
    log_.actions["mempool_alloc_safe"] = [this](uint8_t*, recomp_context* ctx) {
        const uint32_t size = recomp::arg<uint32_t>(ctx, 0);
        answer(ctx, next_block_);
        next_block_ += (size + 15) & ~15u;
    };
    log_.actions["asset_table_load"] = [](uint8_t*, recomp_context* ctx) { answer(ctx, table_area); };
    // Reads the member when the call happens, so a table supplied after construction is still
    // reported with its proper size.
    log_.actions["asset_table_size"] = [this](uint8_t*, recomp_context* ctx) { answer(ctx, table_bytes_); };
    // This loader and the three after it derive their answer from a kind and an id. A test can
    // compute the same value and check which loader filled a pointer and for which asset.
    log_.actions["load_texture"] = [](uint8_t*, recomp_context* ctx) {
        answer(ctx, loaded_record(hud::hud_kind_texture, recomp::arg<uint32_t>(ctx, 0)));
    };
    log_.actions["tex_load_sprite"] = [](uint8_t*, recomp_context* ctx) {
        answer(ctx, loaded_record(hud::hud_kind_sprite, recomp::arg<uint32_t>(ctx, 0)));
    };
    log_.actions["object_model_init"] = [](uint8_t*, recomp_context* ctx) {
        answer(ctx, loaded_record(hud::hud_kind_model, recomp::arg<uint32_t>(ctx, 0)));
    };
    // The argument is the address of a spawn record and not an id, so the id is taken from that
    // record's first byte.
    log_.actions["spawn_object"] = [](uint8_t* rdram, recomp_context* ctx) {
        answer(ctx, loaded_record(hud::hud_kind_object, recomp::read_u8(rdram, recomp::arg<uint32_t>(ctx, 0))));
    };
    log_.actions["cam_get_active_camera"] = [](uint8_t*, recomp_context* ctx) { answer(ctx, camera_area); };
    log_.actions["get_misc_asset"] = [](uint8_t*, recomp_context* ctx) { answer(ctx, colour_cycle_area); };
    log_.actions["get_settings"] = [](uint8_t*, recomp_context* ctx) { answer(ctx, settings_area); };
    // Starts with layout 0 and one viewport. init_hud or a test replaces both answers.
    set_views(0, 1);
}

HudTest::~HudTest() {
    faking_element_render = false;
    faking_hud_parts = false;
    // Each pair holds a slot's address and its earlier value, so the originals are back before the
    // next fixture saves them again.
    for (const auto& [slot, value] : saved_slots_) {
        *slot = value;
    }
    game_test::faking_world_calls = false;
    game_test::faking_ai_calls = false;
    faking_hud_calls = false;
}

// Places the table where the asset_table_load fake points and records the size that
// asset_table_size will report.
void HudTest::give_asset_table(const std::vector<uint16_t>& entries, bool end_mark) {
    const Bytes table = hud_asset_table_section(entries);
    recomp::copy_to_rdram(rdram(), table_area, table.data(), table.size());
    // The end mark is copied to memory in either case; the flag changes only the reported size.
    // Three entries give 8 bytes with the mark and 6 without it.
    table_bytes_ = static_cast<uint32_t>(end_mark ? table.size() : table.size() - 2);
}

// Replaces both camera answers. The values are captured by copy, so they stay fixed until the next
// call of this method, whatever arguments the game passes.
void HudTest::set_views(int32_t layout, uint32_t viewports) {
    log_.actions["cam_get_viewport_layout"] = [layout](uint8_t*, recomp_context* ctx) { answer(ctx, layout); };
    log_.actions["cam_set_layout"] = [viewports](uint8_t*, recomp_context* ctx) { answer(ctx, viewports); };
}

void HudTest::set_tv_type(int32_t type) { recomp::write_s32(rdram(), game::data::tv_type, type); }

// The table and the views must be in place before hud_init runs, since it gets them through the
// fakes. Templates and layout lists that a test needs also have to be written before this call.
void HudTest::init_hud(const std::vector<uint16_t>& entries, int32_t layout, uint32_t viewports) {
    give_asset_table(entries);
    set_views(layout, viewports);
    call(hud_init);
}

// The sets are found through an array of 4-byte pointers, so set 2 is read at offset 8. The result
// is meaningful only once that pointer has been written.
uint32_t HudTest::set_address(uint32_t k) const { return recomp::read_u32(rdram(), hud::hud_element_sets + 4 * k); }

HudElementValues HudTest::element(uint32_t k, uint32_t n) const {
    // Goes through the pointer on each call, so it follows a set that has been allocated again.
    return read_hud_element(rdram(), hud_element_address(set_address(k), n));
}

} // namespace test_support
