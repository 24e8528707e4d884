#include "test_support/game_run.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "recomp/abi.h"
#include "recomp/game.h"
#include "recomp/memory.h"
#include "recomp/save.h"
#include "recomp/start.h"
#include "recompiled_funcs.h"
#include "zorv/runtime/rsp_microcode.h"

namespace test_support {

namespace {

namespace d = game::data;
namespace f = game::data::flow;

// The menus the player passes, as the game numbers them (and the frame trace prints).
constexpr int32_t title_menu = 0;
constexpr int32_t game_select_menu = 19;
constexpr int32_t track_select_menu = 15;

// The first controller as the program's input layer answers for the keyboard: A on
// Space, the stick down on S at the default stick range of 66 per cent.
constexpr uint16_t button_a = 0x8000;
constexpr float stick_down = -0.66f;
// A press is held for some game frames and released as long, so that the game's
// per-frame read sees it and the next press is a new one; after a press the player
// waits this long for the menu to answer by leaving (its transition runs some frames),
// and lets the game select settle before stepping down.
constexpr uint64_t press_frames = 3;
constexpr uint64_t answer_frames = 40;
constexpr uint64_t settle_frames = 10;

// The program's game entry keeps a 16-kbit EEPROM; its input layer reports one
// controller, on the first port, with a pak in it.
constexpr recomp::SaveType program_save_type = recomp::SaveType::Eep16k;
constexpr int32_t boot_thread_id = 2;
constexpr int32_t boot_thread_priority = 2;
constexpr int32_t session_idle_priority = 1;
// However long a retrace's work takes on a slow, loaded machine.
constexpr auto settle_bound = std::chrono::seconds(60);
// The clock moves at most this many retraces a game frame before the run counts as
// stuck between frames.
constexpr uint64_t retraces_per_frame_bound = 10;

enum class Step { ToTitle, ToGameSelect, SettleGameSelect, StepDown, ToTrackSelect, ToRace, Raced };

// The player, stepped on the main game thread at the end of each frame; the controller
// reads what it holds on the console threads, the test's thread the state it saw.
struct Player {
    std::mutex mutex;
    GameFrameState last;
    std::atomic<uint16_t> buttons{0};
    std::atomic<float> stick_y{0.0f};

    // Touched by the main game thread only.
    Step step = Step::ToTitle;
    uint64_t frame = 0;
    uint64_t press_start = 0;
    bool pressing = false;
    GameFrameState pressed_in;
    uint64_t waiting_since = 0;
    int downs = 0;

    void press(const GameFrameState& state, uint16_t with_buttons, float with_stick_y) {
        pressing = true;
        press_start = state.frame;
        pressed_in = state;
        buttons = with_buttons;
        stick_y = with_stick_y;
    }

    // True while a press is held or released.
    bool pressing_on(const GameFrameState& state) {
        if (!pressing) {
            return false;
        }
        if (state.frame >= press_start + press_frames) {
            buttons = 0;
            stick_y = 0.0f;
        }
        if (state.frame < press_start + 2 * press_frames) {
            return true;
        }
        pressing = false;
        return false;
    }

    // A through the menus until menu `target`: after each press, until the menu it was
    // made in has gone or the answer's time has passed.
    bool press_a_to(const GameFrameState& state, int32_t target) {
        if (state.mode == f::mode_menu_id && state.menu == target) {
            return true;
        }
        const bool answered = state.mode != pressed_in.mode || state.menu != pressed_in.menu;
        if (press_start == 0 || answered || state.frame >= press_start + answer_frames) {
            press(state, button_a, 0.0f);
        }
        return false;
    }

    void on_frame(const GameFrameState& state) {
        if (pressing_on(state)) {
            return;
        }
        switch (step) {
        case Step::ToTitle:
            if (state.mode == f::mode_menu_id && state.menu == title_menu) {
                step = Step::ToGameSelect;
                on_frame(state);
            }
            return;
        case Step::ToGameSelect:
            if (press_a_to(state, game_select_menu)) {
                step = Step::SettleGameSelect;
                waiting_since = state.frame;
            }
            return;
        case Step::SettleGameSelect:
            // The game select reads no input on its first frames.
            if (state.frame >= waiting_since + settle_frames) {
                step = Step::StepDown;
                on_frame(state);
            }
            return;
        case Step::StepDown:
            // The tracks mode is the last option: a second step down stays on it.
            if (downs < 2) {
                ++downs;
                press(state, 0, stick_down);
                return;
            }
            step = Step::ToTrackSelect;
            press_start = 0;
            on_frame(state);
            return;
        case Step::ToTrackSelect:
            if (press_a_to(state, track_select_menu)) {
                step = Step::ToRace;
                on_frame(state);
            }
            return;
        case Step::ToRace:
            // The grid's first track, its vehicle, time trial off and the start: A each.
            if (state.mode == f::mode_game_id && state.player) {
                step = Step::Raced;
                return;
            }
            press(state, button_a, 0.0f);
            return;
        case Step::Raced:
            return;
        }
    }
};

std::unique_ptr<Player> player;

void end_of_frame(uint8_t* rdram, recomp_context* ctx) {
    GameFrameState state;
    state.frame = ++player->frame;
    state.mode = recomp::read_s32(rdram, f::game_mode);
    state.menu = recomp::read_s32(rdram, d::menus::menu_current_id);
    state.level = recomp::read_s32(rdram, f::current_level_id);
    state.player = recomp::call<uint32_t>(get_racer_object_by_port, rdram, ctx, 0) != 0;
    player->on_frame(state);
    std::lock_guard lock(player->mutex);
    player->last = state;
}

bool raced() {
    std::lock_guard lock(player->mutex);
    return player->last.mode == f::mode_game_id && player->last.player;
}

GameFrameState last_frame() {
    std::lock_guard lock(player->mutex);
    return player->last;
}

void poll_input() {}

bool get_input(int port, uint16_t* buttons, float* x, float* y) {
    if (port != 0) {
        return false;
    }
    *buttons = player->buttons.load();
    *x = 0.0f;
    *y = player->stick_y.load();
    return true;
}

zaduzudavov::input::connected_device_info_t connected_device(int port) {
    return port == 0 ? zaduzudavov::input::connected_device_info_t{1, 1}
                     : zaduzudavov::input::connected_device_info_t{};
}

recomp_func_ptr frame_hook_before = nullptr;

} // namespace

std::string describe(const GameRunResult& result) {
    const GameFrameState& s = result.last;
    char text[200];
    switch (result.end) {
    case GameRunEnd::Race:
        std::snprintf(text, sizeof text, "the race at game frame %llu", static_cast<unsigned long long>(s.frame));
        break;
    case GameRunEnd::FrameBound:
        std::snprintf(text, sizeof text, "no race by game frame %llu (mode %d menu %d level %d player %d)",
                      static_cast<unsigned long long>(s.frame), s.mode, s.menu, s.level, s.player ? 1 : 0);
        break;
    case GameRunEnd::Stalled:
        std::snprintf(text, sizeof text, "the console did not come to rest after game frame %llu (mode %d menu %d)",
                      static_cast<unsigned long long>(s.frame), s.mode, s.menu);
        break;
    }
    return text;
}

GameRun::GameRun(std::vector<uint8_t> cartridge, const std::filesystem::path& save_folder) {
    if (player != nullptr) {
        std::fputs("game run: only one at a time\n", stderr);
        std::abort();
    }
    player = std::make_unique<Player>();
    SessionServices services;
    // Audio tasks run on the program's audio microcode.
    recomp::rsp::set_callbacks(zorv::runtime::rsp_callbacks());
    recomp::rsp::constants_init();
    services.run_task = recomp::rsp::run_task;
    services.input.poll_input = poll_input;
    services.input.get_input = get_input;
    services.input.get_connected_device_info = connected_device;
    services.idle_priority = session_idle_priority;
    services.cartridge = std::move(cartridge);
    session_ = std::make_unique<ConsoleOsSession>(services);
    for (const uint32_t record :
         {d::idle_thread, d::main_thread, d::fault_thread, d::game_scheduler + game::records::sc_scheduler::thread,
          d::audio_manager + game::records::audio_manager::thread, d::bgload_thread}) {
        session_->adopt_thread(record);
    }

    std::error_code ignored;
    std::filesystem::remove_all(save_folder, ignored);
    std::filesystem::create_directories(save_folder);
    recomp::register_config_path(save_folder);
    recomp::set_save_type(program_save_type);
    zaduzudavov::init_saving(session_->rdram());

    // The program's end-of-frame service is where its frame trace reads the game.
    frame_hook_before = game::external::run_ui_callbacks;
    game::external::run_ui_callbacks = end_of_frame;
    session_->start_thread(boot_thread_id, boot_thread_priority,
                           [](uint8_t* rdram, recomp_context* ctx) { recomp::call(recomp_entrypoint, rdram, ctx); });
}

GameRun::~GameRun() {
    session_.reset();
    zaduzudavov::join_saving_thread();
    recomp::set_save_type(recomp::SaveType::None);
    game::external::run_ui_callbacks = frame_hook_before;
    player.reset();
}

GameRunResult GameRun::run_to_race(uint64_t frame_bound) {
    for (uint64_t retraces = 0;; ++retraces) {
        const GameFrameState state = last_frame();
        if (raced()) {
            return {GameRunEnd::Race, state};
        }
        if (state.frame >= frame_bound || retraces >= retraces_per_frame_bound * frame_bound) {
            return {GameRunEnd::FrameBound, state};
        }
        session_->retrace();
        if (!session_->settle(settle_bound)) {
            return {GameRunEnd::Stalled, last_frame()};
        }
    }
}

} // namespace test_support
