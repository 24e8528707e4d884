// The cartridge-wide settings word (language, subtitles, unlocks, beaten staff ghosts)
// as console memory holds it: two 32-bit halves, high first. Every change asks the
// once-a-frame save update to write the word back.
#include <cstdint>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"

using recomp::arg;
using recomp::set_result;
using namespace game::data::menus;

namespace {

// Bits 2-3 of the low half for languages 0-3; any other language is 0.
uint32_t language_bits(int32_t language) { return language >= 1 && language <= 3 ? uint32_t(language) << 2 : 0; }

} // namespace

RECOMP_FUNC void get_eeprom_settings_pointer(uint8_t*, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_eeprom_settings_pointer", game::vram::get_eeprom_settings_pointer);
    set_result(ctx, eeprom_settings);
}

// (64-bit mask in a0:a1, high half first) -> 1; the write is asked for even when
// nothing changes.
RECOMP_FUNC void set_eeprom_settings_value(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_eeprom_settings_value", game::vram::set_eeprom_settings_value);
    const uint32_t high = arg<uint32_t>(ctx, 0);
    const uint32_t low = arg<uint32_t>(ctx, 1);
    recomp::write_u32(rdram, eeprom_settings, recomp::read_u32(rdram, eeprom_settings) | high);
    recomp::write_u32(rdram, eeprom_settings_low, recomp::read_u32(rdram, eeprom_settings_low) | low);
    recomp::call(mark_write_eeprom_settings, rdram, ctx);
    set_result(ctx, 1);
}

RECOMP_FUNC void unset_eeprom_settings_value(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("unset_eeprom_settings_value", game::vram::unset_eeprom_settings_value);
    const uint32_t high = arg<uint32_t>(ctx, 0);
    const uint32_t low = arg<uint32_t>(ctx, 1);
    recomp::write_u32(rdram, eeprom_settings, recomp::read_u32(rdram, eeprom_settings) & ~high);
    recomp::write_u32(rdram, eeprom_settings_low, recomp::read_u32(rdram, eeprom_settings_low) & ~low);
    recomp::call(mark_write_eeprom_settings, rdram, ctx);
    set_result(ctx, 1);
}

// -> the word in v0 (high half) and v1 (low half).
RECOMP_FUNC void get_eeprom_settings(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_eeprom_settings", game::vram::get_eeprom_settings);
    set_result(ctx, recomp::read_u64(rdram, eeprom_settings));
}

RECOMP_FUNC void get_language(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("get_language", game::vram::get_language);
    set_result(ctx, (recomp::read_u32(rdram, eeprom_settings_low) & eeprom_language_mask) >> 2);
}

RECOMP_FUNC void set_language(uint8_t* rdram, recomp_context* ctx) {
    const recomp::GameFunction tracked("set_language", game::vram::set_language);
    const int32_t language = arg<int32_t>(ctx, 0);
    const uint32_t low = recomp::read_u32(rdram, eeprom_settings_low) & ~eeprom_language_mask;
    recomp::write_u32(rdram, eeprom_settings_low, low | language_bits(language));
    recomp::call(load_menu_text, rdram, ctx, language);
    recomp::call(mark_write_eeprom_settings, rdram, ctx);
}
