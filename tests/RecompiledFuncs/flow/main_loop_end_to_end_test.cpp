// The main game thread end to end on the console OS: the idle thread's boot starts the
// fault watcher and the main game thread, which starts every game system from a
// synthetic ROM (levels, AI table, textures, fonts, particles, audio), runs the intro,
// opens the boot menu over its level and runs menu frames against the scheduler, the
// "Gfx Thread" and the video retraces, until a reset notice posted to its queue ends
// the loop.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../audio/game_audio_fixture.h"
#include "recomp/abi.h"
#include "recomp/memory.h"
#include "recompiled_funcs.h"
#include "test_support/call_log.h"
#include "test_support/console_os_session.h"
#include "test_support/game_rom.h"
#include "test_support/level_header_builder.h"
#include "test_support/particle_builders.h"
#include "test_support/rom_data.h"
#include "test_support/text_assets.h"
#include "test_support/texture_assets.h"
#include "zaduzudavov/shims.h"
#include "zaduzudavov/threads.h"

namespace {

namespace f = game::data::flow;
namespace d = game::data;
namespace rec = game::records;
namespace lh = game::records::level_header;

constexpr uint32_t frames_to_run = 30;

test_support::LevelHeaderBuilder level(int8_t world, int8_t type) {
    test_support::LevelHeaderBuilder header;
    header.u8(lh::world, static_cast<uint8_t>(world))
        .u8(lh::race_type, static_cast<uint8_t>(type))
        .u8(lh::allowed_vehicles, 1)
        .u8(lh::vehicle, 0);
    return header;
}

// The boot menu's level behind it: a menu scene (type 7) at the boot's level number.
constexpr int32_t boot_menu_level = 39;
constexpr int32_t boot_menu = 26;

test_support::Bytes words(const std::vector<uint32_t>& values) {
    test_support::Bytes out;
    for (const uint32_t v : values) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<uint8_t>(v >> shift));
        }
    }
    return out;
}

void build_rom() {
    test_support::GameRomBuilder rom;
    std::vector<test_support::LevelHeaderBuilder> levels = {level(0, 5), level(0, 0)};
    while (levels.size() < boot_menu_level) {
        levels.push_back(level(1, 1));
    }
    levels.push_back(level(0, 7));
    for (auto& header : levels) {
        header.u32(lh::pulsating_light, 0xFFFFFFFF);
    }
    test_support::level_table_sections(rom, levels, {{"hub", "Hub", "HUB", "Nabe"}});
    // One AI table of 16 bytes; the HUD's asset table without assets.
    rom.section(game::data::flow::ai_tables_section, test_support::Bytes(16, 0))
        .section(game::data::flow::ai_offsets_section, words({0, 16, 0xFFFFFFFF}))
        .section(game::data::hud::hud_asset_section, test_support::Bytes{0xFF, 0xFF});
    test_support::add_texture_sections(rom, test_support::particle_textures());
    test_support::FontPlan font;
    font.glyphs = {test_support::GlyphPlan{}};
    rom.section(d::font_section, test_support::build_font_table({font}));
    test_support::add_text_sections(rom, {});
    std::vector<std::pair<uint32_t, test_support::Bytes>> particles;
    test_support::particle_sections(particles, {test_support::ParticleTableBuilder().build()},
                                    {test_support::ParticleBehaviourBuilder().build()});
    for (auto& [id, bytes] : particles) {
        rom.section(id, std::move(bytes));
    }
    const test_support::audio::AudioSections audio = game_audio_test::game_audio_sections();
    rom.section(rec::audio_table::table_section, audio.table()).section(rec::audio_table::data_section, audio.data());
    rom.install();
}

// Where the boot's threads idle for good: on the session they block on a queue nothing
// posts to, so the session's own idle thread keeps running between retraces.
constexpr uint32_t idle_queue = 0x80700000, idle_queue_buffer = 0x80700020;
void idle_for_good(uint8_t* rdram, recomp_context* ctx) {
    for (;;) {
        recomp::call(osRecvMesg_recomp, rdram, ctx, idle_queue, 0u, 1);
    }
}

using game_test::SlotScope;

struct Sent {
    uint32_t start = 0, commands = 0;
    std::vector<uint32_t> opening; // the first words of up to four commands
    std::pair<uint32_t, uint32_t> last{};
};

std::atomic<int> scenes_rendered{0};

} // namespace

// The track is not set up and the scene is counted, not drawn: this run is about the
// main thread's start-up and frames, over a ROM that holds no level model.
extern "C" void __wrap_init_track(uint8_t*, recomp_context*) {}
extern "C" void __wrap_free_track(uint8_t*, recomp_context*) {}
extern "C" void __wrap_render_scene(uint8_t*, recomp_context*) { ++scenes_rendered; }

namespace {

TEST(MainGameThreadOnConsoleOs, StartsEverySystemRunsItsFramesAndEndsOnAReset) {
    build_rom();
    const SlotScope idling(game::external::pause_self, idle_for_good);
    test_support::ConsoleOsSession session;
    uint8_t* rdram = session.rdram();
    test_support::RomData(rdram)
        .u32(d::tv_type, 1)
        .words(d::fb_resolutions + 8, {320, 240})
        .words(d::sc_default_reply, {0, 0})
        .f32(d::sc_count_rate, 46875000.0f)
        .words(f::dl_command_counts, {600, 800, 1000, 1200})
        .words(f::vtx_counts, {300, 400, 500, 600})
        .words(f::mtx_counts, {50, 60, 70, 80})
        .words(f::tri_counts, {200, 300, 400, 500});
    test_support::audio::write_audio_game_data(rdram);
    recomp::write_u32(rdram, d::sound_player, game_audio_test::sound_player_record);
    recomp::write_s32(rdram, d::sound_global_volume, 256);
    recomp::write_f32(rdram, d::music_fade_factor, 1.0f);
    for (const uint32_t record : {d::fault_thread, d::main_thread, d::game_scheduler + rec::sc_scheduler::thread,
                                  d::audio_manager + rec::audio_manager::thread, d::bgload_thread}) {
        session.adopt_thread(record);
    }
    std::mutex mutex;
    std::vector<Sent> sent;
    session.renderer().on_send_dl = [&](const zaduzudavov::OSTask& task) {
        Sent s{task.data_ptr | 0x80000000u, static_cast<uint32_t>(task.data_size), {}, {}};
        for (uint32_t k = 0; k < 4 && k < s.commands; ++k) {
            s.opening.push_back(recomp::read_u32(rdram, s.start + 8 * k));
        }
        const uint32_t last = s.start + 8 * (s.commands - 1);
        s.last = {recomp::read_u32(rdram, last), recomp::read_u32(rdram, last + 4)};
        std::lock_guard lock(mutex);
        sent.push_back(s);
    };
    session.start_thread(1, 1, [](uint8_t* rdram, recomp_context* ctx) {
        recomp::call(osCreateMesgQueue_recomp, rdram, ctx, idle_queue, idle_queue_buffer, 1);
        recomp::call(thread1_main, rdram, ctx);
    });

    const auto tasks = [&] {
        std::lock_guard lock(mutex);
        return sent.size();
    };
    // Start-up takes a while; retraces come as the frames wait for them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (tasks() < frames_to_run + 1 && std::chrono::steady_clock::now() < deadline) {
        const size_t before = tasks();
        session.retrace();
        test_support::ConsoleOsSession::wait_until([&] { return tasks() > before; }, std::chrono::milliseconds(5));
    }
    ASSERT_GE(tasks(), frames_to_run + 1);
    // A reset notice ends the loop after its frame; the thread then idles for good.
    session.start_thread(20, 20, [](uint8_t* rdram, recomp_context* ctx) {
        recomp::call(osSendMesg_recomp, rdram, ctx, f::reset_queue, d::sc_msg_pre_nmi, 0);
    });
    for (uint32_t r = 0; r < 100 && recomp::read_s32(rdram, f::reset_latch) == 0; ++r) {
        session.retrace();
        test_support::ConsoleOsSession::wait_until([&] { return recomp::read_s32(rdram, f::reset_latch) != 0; },
                                                   std::chrono::milliseconds(5));
    }
    ASSERT_EQ(recomp::read_s32(rdram, f::reset_latch), 1);
    // The frame in progress ends; no frame follows it.
    const size_t at_reset = tasks();
    for (int r = 0; r < 10; ++r) {
        session.retrace();
        test_support::ConsoleOsSession::wait_until([] { return false; }, std::chrono::milliseconds(2));
    }
    const size_t after_reset = tasks();
    EXPECT_LE(after_reset, at_reset + 1);

    std::lock_guard lock(mutex);
    EXPECT_EQ(sent[0].start, recomp::read_u32(rdram, f::dl_heads));
    EXPECT_EQ(sent[0].commands, 2u) << "the start-up list: full sync and end";
    EXPECT_EQ(sent[0].opening, (std::vector<uint32_t>{0xE9000000u, 0xB8000000u}));
    for (size_t k = 1; k < sent.size(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        EXPECT_EQ(sent[k].start, recomp::read_u32(rdram, f::dl_heads + 4 * (k % 2)));
        if (k == f::intro_length) {
            // The boot menu's load re-sized the heaps and restarted this frame's list.
            EXPECT_EQ(std::vector<uint32_t>(sent[k].opening.begin(), sent[k].opening.begin() + 2),
                      (std::vector<uint32_t>{0xE9000000u, 0xB8000000u}));
            continue;
        }
        EXPECT_EQ(sent[k].opening, (std::vector<uint32_t>{0xBC000006u, 0xBC000406u, 0xBC000806u, 0xBC001006u}));
        EXPECT_EQ(sent[k].last, (std::pair<uint32_t, uint32_t>{0xB8000000u, 0}));
    }
    EXPECT_NE(recomp::read_u32(rdram, f::settings_ptr), 0u);
    // The intro's frames, then the boot menu over its level, the heaps sized for one
    // player, and menu frames drawing the scene behind the menu.
    EXPECT_EQ(recomp::read_s32(rdram, f::intro_frames), static_cast<int32_t>(f::intro_length));
    EXPECT_EQ(recomp::read_s32(rdram, f::game_mode), f::mode_menu_id);
    EXPECT_EQ(recomp::read_s32(rdram, d::menus::menu_current_id), boot_menu);
    EXPECT_EQ(recomp::read_s32(rdram, f::current_level_id), boot_menu_level);
    EXPECT_EQ(recomp::read_u8(rdram, f::menu_level_absent), 0);
    EXPECT_EQ(recomp::read_s32(rdram, f::dl_heap_config), 0);
    EXPECT_GE(scenes_rendered.load(), 1);
    // Each frame waits for at least the pacing's least count of retraces.
    const int32_t rate = recomp::read_s32(rdram, f::update_rate);
    EXPECT_GE(rate, recomp::read_u8(rdram, d::video_pacing));
    EXPECT_LE(rate, 6);
}

} // namespace
