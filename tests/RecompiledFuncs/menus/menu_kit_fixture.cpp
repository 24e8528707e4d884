/*
 * Holds the link-time fakes of the menu routines and the fixture that makes them useful to a test.
 * A call to a faked routine lands in its __wrap_ twin, which records it in the active log; an
 * action registered there under the routine's name adds a side effect or a result. The log is
 * reached through a global pointer, so the constructor sets it before it runs game code and the
 * destructor takes it away again.
 */
#include "menu_kit_fixture.h"

#include <ostream>

#define QMR_WRAP_MENU_KIT_FAKE(name, args)                                                                             \
    extern "C" void __wrap_##name(uint8_t* rdram, recomp_context* ctx) { game_test::log_call<args>(#name, rdram, ctx); }
QMR_MENU_KIT_FAKES(QMR_WRAP_MENU_KIT_FAKE)
#undef QMR_WRAP_MENU_KIT_FAKE

extern "C" void __real_rendermode_reset(uint8_t* rdram, recomp_context* ctx);
// Recording comes first, then the real routine appends its commands, so a test can check both the
// order of calls and the display list.
extern "C" void __wrap_rendermode_reset(uint8_t* rdram, recomp_context* ctx) {
    game_test::log_call<1>("rendermode_reset", rdram, ctx);
    __real_rendermode_reset(rdram, ctx);
}

namespace menu_kit {

namespace {

namespace image = game::records::menu_image;

} // namespace

std::ostream& operator<<(std::ostream& out, const ElementDraw& d) {
    return out << "{image " << d.image << " at " << d.x << ", " << d.y << " frame " << d.frame << " tint 0x" << std::hex
               << d.tint << std::dec << "}";
}

MenuKitTest::MenuKitTest() : menu_list_(rdram(), menu_list_at, m::menu_dlist), own_list_(rdram(), dl_at, dl_cursor_at) {
    game_test::active_log = &log_;
    game_test::faking_wrapped_game_calls = true;
    call(mempool_init_main);
    recomp::write_u32(rdram(), m::menu_images, menu_images_at);
    recomp::write_u32(rdram(), m::menu_text_buffer, text_table_at);
    for (int32_t n = 0; n < 200; ++n) {
        recomp::write_u32(rdram(), text_table_at + 4 * static_cast<uint32_t>(n), text_address(n));
    }
    recomp::write_s32(rdram(), game::data::tv_type, 1);
    // Several draws can reuse one image record, as the digits of a number do, so placement and
    // tint are copied during the call; later the record may hold the next digit. Red 1, green 2,
    // blue 3 and alpha 255 pack to 0x010203FF.
    log_.actions["menu_element_render"] = [this](uint8_t* rdram, recomp_context* ctx) {
        const int32_t n = recomp::arg<int32_t>(ctx, 0);
        const uint32_t record = menu_images_at + image::size * static_cast<uint32_t>(n);
        const uint32_t tint = uint32_t{recomp::read_u8(rdram, m::menu_tint_r)} << 24 |
                              uint32_t{recomp::read_u8(rdram, m::menu_tint_g)} << 16 |
                              uint32_t{recomp::read_u8(rdram, m::menu_tint_b)} << 8 |
                              (static_cast<uint32_t>(recomp::read_s32(rdram, m::menu_text_alpha)) & 0xFF);
        element_draws_.push_back({n, recomp::read_f32(rdram, record + image::x),
                                  recomp::read_f32(rdram, record + image::y),
                                  recomp::read_s16(rdram, record + image::frame), tint});
    };
    // A player beyond the masks given to press() reads as holding nothing.
    log_.actions["input_pressed"] = [this](uint8_t*, recomp_context* ctx) {
        const auto p = recomp::arg<uint32_t>(ctx, 0);
        recomp::set_result(ctx, p < pressed_.size() ? pressed_[p] : 0u);
    };
}

// The log is a member of this object, so the global pointer must be cleared before the member is
// destroyed.
MenuKitTest::~MenuKitTest() {
    game_test::faking_wrapped_game_calls = false;
    game_test::active_log = nullptr;
}

std::vector<std::string> MenuKitTest::names() const { return log_.names(); }

void MenuKitTest::answer(const std::string& name, uint32_t value) { log_.returns(name, value); }

void MenuKitTest::press(std::vector<uint32_t> masks) { pressed_ = std::move(masks); }

std::vector<uint32_t> MenuKitTest::sounds() const {
    std::vector<uint32_t> out;
    for (const Call& c : log_.named("sound_play")) {
        out.push_back(c.args[0]);
    }
    return out;
}

void MenuKitTest::put_string(uint32_t at, const std::string& s) {
    // The loop goes one step past the text to write the terminator, so n characters take n + 1
    // bytes.
    for (uint32_t i = 0; i <= s.size(); ++i) {
        recomp::write_u8(rdram(), at + i, i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
    }
}

std::string MenuKitTest::get_string(uint32_t at) const {
    std::string s;
    for (uint8_t c = 0; (c = recomp::read_u8(rdram(), at + static_cast<uint32_t>(s.size()))) != 0;) {
        s.push_back(static_cast<char>(c));
    }
    return s;
}

void MenuKitTest::list_pak_notes(recomp_context* ctx, const std::vector<PakNote>& notes) {
    constexpr uint32_t names_at = 0x80580000; // 256 bytes per note name
    constexpr uint32_t exts_at = 0x80581000;  // 16 bytes per extension
    const uint32_t names = recomp::arg<uint32_t>(ctx, 2), exts = recomp::arg<uint32_t>(ctx, 3);
    const uint32_t sizes = recomp::stack_arg<uint32_t>(rdram(), ctx, 4);
    const uint32_t types = recomp::stack_arg<uint32_t>(rdram(), ctx, 5);
    // Sixteen names of 256 bytes fill 0x1000 bytes and end exactly where the extensions begin. A
    // name may have at most 255 characters and an extension 15, or the next entry overwrites the
    // tail.
    for (uint32_t i = 0; i < 16; ++i) {
        const PakNote note = i < notes.size() ? notes[i] : PakNote{};
        put_string(names_at + 256 * i, note.name.value_or(""));
        put_string(exts_at + 16 * i, note.ext);
        recomp::write_u32(rdram(), names + 4 * i, note.name ? names_at + 256 * i : 0);
        recomp::write_u32(rdram(), exts + 4 * i, exts_at + 16 * i);
        recomp::write_u32(rdram(), sizes + 4 * i, note.bytes);
        // Types are single bytes, so the index is not scaled by 4 as it is for the three word
        // arrays.
        recomp::write_u8(rdram(), types + i, note.type);
    }
}

std::vector<Command> reset_commands() { return {{0xE7000000, 0}, {0xB7000000, 0x00000205}}; }

} // namespace menu_kit
