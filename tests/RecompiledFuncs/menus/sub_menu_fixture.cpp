#include "sub_menu_fixture.h"

#include <memory>

#define QMR_WRAP_SUB_MENU_FAKE(name, args)                                                                             \
    extern "C" void __wrap_##name(uint8_t* rdram, recomp_context* ctx) { game_test::log_call<args>(#name, rdram, ctx); }
QMR_SUB_MENU_FAKES(QMR_WRAP_SUB_MENU_FAKE)
#undef QMR_WRAP_SUB_MENU_FAKE

namespace sub_menus {

namespace {

constexpr uint32_t names_at = 0x80580000; // 64 bytes per note name
constexpr uint32_t exts_at = 0x80581000;  // 16 bytes per extension

#define QMR_SUB_MENU_SLOT_FAKE(slot, args)                                                                             \
    void fake_##slot(uint8_t* rdram, recomp_context* ctx) { game_test::log_call<args>(#slot, rdram, ctx); }
QMR_SUB_MENU_SLOTS(QMR_SUB_MENU_SLOT_FAKE)
#undef QMR_SUB_MENU_SLOT_FAKE

} // namespace

SubMenuTest::SubMenuTest() {
#define QMR_SUB_MENU_INSTALL(slot, args)                                                                               \
    slots_.push_back(std::make_unique<game_test::SlotScope>(game::external::slot, fake_##slot));
    QMR_SUB_MENU_SLOTS(QMR_SUB_MENU_INSTALL)
#undef QMR_SUB_MENU_INSTALL
    answer("fb_size", 320 | 240u << 16);
    log_.actions["get_controller_pak_file_list"] = [this](uint8_t* rdram, recomp_context* ctx) {
        const uint32_t names = recomp::arg<uint32_t>(ctx, 2), exts = recomp::arg<uint32_t>(ctx, 3);
        const uint32_t sizes = recomp::stack_arg<uint32_t>(rdram, ctx, 4);
        const uint32_t types = recomp::stack_arg<uint32_t>(rdram, ctx, 5);
        for (uint32_t i = 0; i < 16; ++i) {
            const PakNote note = i < notes_.size() ? notes_[i] : PakNote{};
            put_string(names_at + 64 * i, note.name.value_or(""));
            put_string(exts_at + 16 * i, note.ext);
            recomp::write_u32(rdram, names + 4 * i, note.name ? names_at + 64 * i : 0);
            recomp::write_u32(rdram, exts + 4 * i, exts_at + 16 * i);
            recomp::write_u32(rdram, sizes + 4 * i, note.bytes);
            recomp::write_u8(rdram, types + i, note.type);
        }
        const size_t k = listings_++;
        recomp::set_result(ctx, statuses_[k < statuses_.size() ? k : statuses_.size() - 1]);
    };
}

SubMenuTest::~SubMenuTest() = default;

void SubMenuTest::frame(recomp_func_ptr loop, std::vector<uint32_t> buttons, std::vector<int8_t> x,
                        std::vector<int8_t> y, int32_t delta) {
    press(std::move(buttons));
    for (uint32_t p = 0; p < 4; ++p) {
        recomp::write_s8(rdram(), m::menu_stick_step_x + p, p < x.size() ? x[p] : 0);
        recomp::write_s8(rdram(), m::menu_stick_step_y + p, p < y.size() ? y[p] : 0);
    }
    log_.calls.clear();
    call(loop, delta);
}

} // namespace sub_menus
