/*
 * Fakes the extra routines of the options sub-menus and drives those menus a frame at a time:
 * frame writes the inputs, empties the log and runs the loop, so calls() then shows that frame
 * alone.
 */
#include "sub_menu_fixture.h"

#define QMR_WRAP_SUB_MENU_FAKE(name, args)                                                                             \
    extern "C" void __wrap_##name(uint8_t* rdram, recomp_context* ctx) { game_test::log_call<args>(#name, rdram, ctx); }
QMR_SUB_MENU_FAKES(QMR_WRAP_SUB_MENU_FAKE)
#undef QMR_WRAP_SUB_MENU_FAKE

namespace sub_menus {

SubMenuTest::SubMenuTest() {
    // Height 240 in the upper half and width 320 in the lower: 0x00F00140.
    answer("fb_size", 320 | 240u << 16);
    log_.actions["get_controller_pak_file_list"] = [this](uint8_t*, recomp_context* ctx) {
        list_pak_notes(ctx, notes_);
        const size_t k = listings_++;
        // With statuses {1, 0} the listings answer 1, 0, 0; statuses_ must hold at least one
        // value.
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
