#include "zorv/app/frame_trace.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "recompui/ui_api.h"
#include "zorv/app/save_summary.h"

namespace zorv::app {

namespace {

const bool tracing = [] {
    const char* value = std::getenv("QMR_TRACE_FRAMES");
    return value != nullptr && value[0] != '\0' && value[0] != '0';
}();
uint64_t frames = 0;
std::string last_save_line;

// The live records' save summary, on a line of its own whenever it changes (from the
// first frame, once the start-up has read the save).
void trace_save_state(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    if (settings == 0) {
        return;
    }
    std::string line = summary_line(
        save_summary(rdram, ctx, settings, recomp::call<uint32_t>(get_eeprom_settings_pointer, rdram, ctx)));
    if (line != last_save_line) {
        std::fprintf(stderr, "[QMR] save %s\n", line.c_str());
        last_save_line = std::move(line);
    }
}

// A word-aligned address inside console memory, or 0 for none.
const uint32_t traced_word = [] {
    const char* value = std::getenv("QMR_TRACE_WORD");
    if (value == nullptr || value[0] == '\0') {
        return uint32_t{0};
    }
    char* end = nullptr;
    const unsigned long long address = std::strtoull(value, &end, 0);
    const bool usable = *end == '\0' && address >= 0x80000000ull && address <= 0x9FFFFFFCull && address % 4 == 0;
    if (!usable) {
        std::fprintf(stderr, "QMR_TRACE_WORD=%s is not a word of console memory; no word is traced\n", value);
        return uint32_t{0};
    }
    return static_cast<uint32_t>(address);
}();

} // namespace

} // namespace zorv::app

RECOMP_FUNC void zorv_end_of_game_frame(uint8_t* rdram, recomp_context* ctx) {
    recomp_run_ui_callbacks(rdram, ctx);
    if (!zorv::app::tracing) {
        return;
    }
    namespace f = game::data::flow;
    namespace obj = game::records::object;
    const uint32_t player = recomp::call<uint32_t>(get_racer_object_by_port, rdram, ctx, 0);
    float x = 0.0f, y = 0.0f, z = 0.0f;
    if (player != 0) {
        x = recomp::read_f32(rdram, player + obj::x_position);
        y = recomp::read_f32(rdram, player + obj::y_position);
        z = recomp::read_f32(rdram, player + obj::z_position);
    }
    char word[24] = "";
    if (zorv::app::traced_word != 0) {
        std::snprintf(word, sizeof word, " word %u", recomp::read_u32(rdram, zorv::app::traced_word));
    }
    std::fprintf(stderr, "[QMR] frame %llu mode %d menu %d level %d player %d %.3f %.3f %.3f%s\n",
                 static_cast<unsigned long long>(++zorv::app::frames), recomp::read_s32(rdram, f::game_mode),
                 recomp::read_s32(rdram, game::data::menus::menu_current_id),
                 recomp::read_s32(rdram, f::current_level_id), player != 0 ? 1 : 0, x, y, z, word);
    zorv::app::trace_save_state(rdram, ctx);
}
