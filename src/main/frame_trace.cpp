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

namespace obj = game::records::object;
namespace rd = game::records::racer_data;

// The racers' line: for each racer in slot order its place on the level, its heading,
// the checkpoints it has passed, its lap and its finishing place (0 while it races).
void print_racers(uint8_t* rdram, uint64_t frame) {
    const int32_t count = recomp::read_s32(rdram, game::data::racer_count);
    const uint32_t list = recomp::read_u32(rdram, game::data::racers_by_slot);
    if (count <= 0 || count > 8 || list == 0) {
        return;
    }
    std::string line = "[QMR] racers " + std::to_string(frame);
    char entry[160];
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t object = recomp::read_u32(rdram, list + 4 * static_cast<uint32_t>(i));
        const uint32_t racer = object == 0 ? 0 : recomp::read_u32(rdram, object + obj::behaviour_data);
        if (racer == 0) {
            continue;
        }
        std::snprintf(entry, sizeof entry, " | %d %d %.1f %.1f %d %d %d %d %d", recomp::read_s8(rdram, racer + rd::racer_slot),
                      recomp::read_s16(rdram, racer + rd::player_index), recomp::read_f32(rdram, object + obj::x_position),
                      recomp::read_f32(rdram, object + obj::z_position), recomp::read_u16(rdram, racer + rd::heading),
                      recomp::read_s16(rdram, racer + rd::checkpoints_passed), recomp::read_s8(rdram, racer + rd::lap),
                      recomp::read_s8(rdram, racer + rd::next_checkpoint),
                      recomp::read_s16(rdram, racer + rd::finish_position));
        line += entry;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace

} // namespace zorv::app

RECOMP_FUNC void zorv_end_of_game_frame(uint8_t* rdram, recomp_context* ctx) {
    recomp_run_ui_callbacks(rdram, ctx);
    if (!zorv::app::tracing) {
        return;
    }
    namespace f = game::data::flow;
    namespace obj = game::records::object;
    namespace sr = game::records::settings_racer;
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
    // After the position: the running screen transition's state, the post-race screen's
    // state (-1 when none shows), whether the race has ended, and the total time the
    // race finish recorded for the first racer entry of the settings.
    const bool postrace = recomp::read_u8(rdram, f::postrace_screen) != 0;
    const uint32_t settings = recomp::call<uint32_t>(get_settings, rdram, ctx);
    const uint64_t frame = ++zorv::app::frames;
    std::fprintf(stderr,
                 "[QMR] frame %llu mode %d menu %d level %d player %d %.3f %.3f %.3f transition %d postrace %d "
                 "finished %d time %d%s\n",
                 static_cast<unsigned long long>(frame), recomp::read_s32(rdram, f::game_mode),
                 recomp::read_s32(rdram, game::data::menus::menu_current_id),
                 recomp::read_s32(rdram, f::current_level_id), player != 0 ? 1 : 0, x, y, z,
                 recomp::read_s32(rdram, game::data::transition_state),
                 postrace ? recomp::read_s32(rdram, game::data::menus::menu_option_count) : -1,
                 recomp::read_s32(rdram, game::data::race_end_state),
                 settings == 0 ? 0
                               : recomp::read_s16(rdram, settings + game::records::settings::racers + sr::total_time),
                 word);
    if (player != 0) {
        zorv::app::print_racers(rdram, frame);
    }
    zorv::app::trace_save_state(rdram, ctx);
}
