// Recording fakes for the replaceable console OS calls of game code (boot, fault
// watcher, graphics core, audio manager), the object-system calls of the viewport code, the menu, racer and
// game-flow calls of the text code and the dividers, and the not-yet-linked routines of the main game thread: each logs
// its name and integer arguments (o32 slots, the fifth and later from the console stack) and returns 0 unless an action
// says otherwise, and `pause_self` leaves the caller by throwing `Idled`, since the real one never returns. The fixture
// installs them and puts the previous slots back; a SlotScope does the same for one slot.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "recomp/abi.h"
#include "recompiled_funcs.h"
#include "test_support/rdram_fixture.h"
#include "zaduzudavov/shims.h"
#include "zaduzudavov/threads.h"

namespace game_test {

struct Call {
    std::string name;
    std::vector<uint32_t> args;
    bool operator==(const Call&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Call& c) {
    out << c.name << "(";
    for (size_t i = 0; i < c.args.size(); ++i) {
        out << (i ? ", " : "") << "0x" << std::hex << c.args[i] << std::dec;
    }
    return out << ")";
}

struct Idled {};

// Points a slot at a stand-in for the scope.
class SlotScope {
public:
    SlotScope(recomp_func_ptr& slot, recomp_func_ptr stand_in) : slot_(slot), saved_(slot) { slot = stand_in; }
    ~SlotScope() { slot_ = saved_; }
    SlotScope(const SlotScope&) = delete;
    SlotScope& operator=(const SlotScope&) = delete;

private:
    recomp_func_ptr& slot_;
    recomp_func_ptr saved_;
};

// What the fakes do beyond logging: by name, run with the call's rdram and context
// (to store results or look at memory at the moment of the call).
struct CallLog {
    std::vector<Call> calls;
    std::map<std::string, std::function<void(uint8_t*, recomp_context*)>> actions;

    std::vector<Call> named(const std::string& name) const {
        std::vector<Call> out;
        for (const Call& c : calls) {
            if (c.name == name) {
                out.push_back(c);
            }
        }
        return out;
    }
    // The names of the calls in order; with `keep`, only the names it accepts.
    std::vector<std::string> names(const std::function<bool(const std::string&)>& keep = nullptr) const {
        std::vector<std::string> out;
        for (const Call& c : calls) {
            if (!keep || keep(c.name)) {
                out.push_back(c.name);
            }
        }
        return out;
    }
    // The first argument of every call of `name` (0 for a call without arguments).
    std::vector<uint32_t> first_args(const std::string& name) const {
        std::vector<uint32_t> out;
        for (const Call& c : calls) {
            if (c.name == name) {
                out.push_back(c.args.empty() ? 0 : c.args[0]);
            }
        }
        return out;
    }
    // From now on a call of `name` returns `value` in v0 (sign-extended, as the console
    // keeps a 32-bit result).
    void returns(const std::string& name, uint32_t value) {
        actions[name] = [value](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, value); };
    }
};

inline CallLog* active_log = nullptr;

template <unsigned Args> void log_call(const char* name, uint8_t* rdram, recomp_context* ctx) {
    Call c{name, {}};
    for (unsigned i = 0; i < Args; ++i) {
        c.args.push_back(i < 4 ? recomp::arg<uint32_t>(ctx, i) : recomp::stack_arg<uint32_t>(rdram, ctx, i));
    }
    active_log->calls.push_back(c);
    ctx->r2 = 0;
    if (const auto found = active_log->actions.find(name); found != active_log->actions.end()) {
        found->second(rdram, ctx);
    }
}

#define QMR_FAKE_CALLS(X)                                                                                              \
    X(os_initialize, 0)                                                                                                \
    X(os_create_thread, 6)                                                                                             \
    X(os_start_thread, 1)                                                                                              \
    X(os_stop_thread, 1)                                                                                               \
    X(os_set_thread_pri, 2)                                                                                            \
    X(os_create_mesg_queue, 3)                                                                                         \
    X(os_recv_mesg, 3)                                                                                                 \
    X(os_set_event_mesg, 3)                                                                                            \
    X(os_create_pi_manager, 4)                                                                                         \
    X(rmon_printf, 1)                                                                                                  \
    X(os_send_mesg, 3)                                                                                                 \
    X(os_vi_set_event, 3)                                                                                              \
    X(os_create_vi_manager, 1)                                                                                         \
    X(os_vi_set_mode, 1)                                                                                               \
    X(os_vi_black, 1)                                                                                                  \
    X(os_vi_set_special_features, 1)                                                                                   \
    X(os_vi_swap_buffer, 1)                                                                                            \
    X(os_vi_get_current_framebuffer, 0)                                                                                \
    X(os_vi_get_next_framebuffer, 0)                                                                                   \
    X(os_sp_task_load, 1)                                                                                              \
    X(os_sp_task_start_go, 1)                                                                                          \
    X(os_sp_task_yield, 0)                                                                                             \
    X(os_sp_task_yielded, 1)                                                                                           \
    X(os_dp_set_next_buffer, 4)                                                                                        \
    X(os_dp_get_status, 0)                                                                                             \
    X(os_dp_set_status, 1)                                                                                             \
    X(sp_set_status, 1)                                                                                                \
    X(os_get_count, 0)                                                                                                 \
    X(os_set_int_mask, 1)                                                                                              \
    X(os_writeback_dcache_all, 0)                                                                                      \
    X(os_ai_set_frequency, 1)                                                                                          \
    X(os_ai_set_next_buffer, 2)                                                                                        \
    X(os_ai_get_length, 0)                                                                                             \
    X(os_set_time, 2)                                                                                                  \
    X(run_ui_callbacks, 0)

// (name, arguments) of game routines that other modules call directly (the cheat
// filter, the language, the pause query, the game modes, the ghosts' set-up and the
// controller-pak layer), wrapped at link
// time in every test linking the game-test harness: while `faking_wrapped_game_calls` is
// set (a FakeCallsTest or an ObjectTest runs) they are recording fakes, otherwise the
// real routines.
#define QMR_WRAPPED_GAME_CALLS(X)                                                                                      \
    X(get_filtered_cheats, 0)                                                                                          \
    X(get_language, 0)                                                                                                 \
    X(is_game_paused, 0)                                                                                               \
    X(mode_game, 1)                                                                                                    \
    X(mode_menu, 1)                                                                                                    \
    X(load_menu_with_level_background, 3)                                                                              \
    X(allocate_ghost_data, 0)                                                                                          \
    X(disable_racer_input, 0)                                                                                          \
    X(get_si_device_status, 1)                                                                                         \
    X(get_file_number, 4)                                                                                              \
    X(read_data_from_controller_pak, 4)                                                                                \
    X(write_controller_pak_file, 6)                                                                                    \
    X(delete_file, 2)                                                                                                  \
    X(start_reading_controller_data, 1)                                                                                \
    X(get_free_space, 3)                                                                                               \
    X(get_controller_pak_file_list, 6)                                                                                 \
    X(cpak_free_files, 0)                                                                                              \
    X(repair_controller_pak, 1)                                                                                        \
    X(reformat_controller_pak, 1)                                                                                      \
    X(read_game_data_from_controller_pak, 3)                                                                           \
    X(write_game_data_to_controller_pak, 2)                                                                            \
    X(read_time_data_from_controller_pak, 3)                                                                           \
    X(write_time_data_to_controller_pak, 2)                                                                            \
    X(copy_controller_pak_data, 3)

inline bool faking_wrapped_game_calls = false;

// The AI path network, the hub challenges and the racer AI, which the flow, the HUD,
// the menus, the object core and the racers call directly: wrapped the same way,
// recording fakes while `faking_ai_calls` is set (an ObjectTest, a HudTest or a
// FakeCallsTest runs), otherwise the real routines. A test runs one for real while it
// is still recorded by making real_ai_call(name) its action.
#define QMR_AI_WRAPPED_CALLS(X)                                                                                        \
    X(ainode_update, 0)                                                                                                \
    X(obj_elevation, 1)                                                                                                \
    X(set_dav_challenge_type, 1)                                                                                       \
    X(is_dav_challenge, 0)                                                                                             \
    X(find_dav_object, 0)                                                                                              \
    X(mode_init_dav_race, 0)                                                                                           \
    X(mode_end_dav_race, 1)                                                                                            \
    X(increment_ai_behaviour_chances, 3)                                                                               \
    X(racer_AI_pathing_inputs, 3)                                                                                      \
    X(racer_ai_challenge, 3)                                                                                           \
    X(racer_ai_eggs, 3)                                                                                                \
    X(racer_update_eggs, 1)                                                                                            \
    X(func_80042D20, 3)                                                                                                \
    X(ainode_find_nearest, 4)                                                                                          \
    X(ainode_find_next, 3)                                                                                             \
    X(func_8001C6C4, 5)                                                                                                \
    X(find_furthest_telepoint, 2)                                                                                      \
    X(init_racer_for_challenge, 1)                                                                                     \
    X(obj_dav_create_balloon, 4)

inline bool faking_ai_calls = false;
// The real routine of a name of QMR_AI_WRAPPED_CALLS (a failed expectation and 0 for
// any other name).
recomp_func_ptr real_ai_call(const std::string& name);

// Routines of the graphics core and the object system that the world's ground effects
// call, wrapped the same way but faked only while `faking_world_calls` is set, so that
// other tests keep the real ones.
#define QMR_WORLD_WRAPPED_CALLS(X)                                                                                     \
    X(material_set_no_tex_offset, 3)                                                                                   \
    X(get_distance_to_active_camera, 0)                                                                                \
    X(cam_get_viewport_layout, 0)                                                                                      \
    X(objGetObjList, 2)

inline bool faking_world_calls = false;

// The hub characters' dialogue frame, which the text box, the dialogue boxes, the
// object core and the hub characters call directly: wrapped the same way, recording
// fakes while `faking_dialogue_calls` is set (a FakeCallsTest or an ObjectTest runs),
// otherwise the real routines.
#define QMR_DIALOGUE_WRAPPED_CALLS(X)                                                                                  \
    X(npc_dialogue_loop, 1)                                                                                            \
    X(dialogue_npc_finish, 1)                                                                                          \
    X(dialogue_try_close, 0)                                                                                           \
    X(dialogue_ortho, 4)                                                                                               \
    X(dialogue_open_stub, 0)                                                                                           \
    X(dialogue_close_stub, 0)                                                                                          \
    X(set_next_dav_challenge_menu, 1)                                                                                  \
    X(set_menu_id_if_option_equal, 2)

inline bool faking_dialogue_calls = false;
// The real routine of a name of QMR_DIALOGUE_WRAPPED_CALLS (a failed expectation and 0
// for any other name).
recomp_func_ptr real_dialogue_call(const std::string& name);

#define QMR_FAKE_FUNCTION(slot, args)                                                                                  \
    inline void fake_##slot(uint8_t* rdram, recomp_context* ctx) { log_call<args>(#slot, rdram, ctx); }
QMR_FAKE_CALLS(QMR_FAKE_FUNCTION)
#undef QMR_FAKE_FUNCTION

inline void fake_pause_self(uint8_t* rdram, recomp_context* ctx) {
    log_call<0>("pause_self", rdram, ctx);
    throw Idled{};
}

// RDRAM plus the fakes in every slot listed above and in pause_self.
class FakeCallsTest : public test_support::RdramTest {
protected:
    FakeCallsTest() {
        active_log = &log_;
        faking_wrapped_game_calls = true;
        faking_ai_calls = true;
        faking_dialogue_calls = true;
#define QMR_INSTALL_FAKE(slot, args)                                                                                   \
    saved_.push_back({&game::external::slot, game::external::slot});                                                   \
    game::external::slot = fake_##slot;
        QMR_FAKE_CALLS(QMR_INSTALL_FAKE)
#undef QMR_INSTALL_FAKE
        saved_.push_back({&game::external::pause_self, game::external::pause_self});
        game::external::pause_self = fake_pause_self;
    }
    ~FakeCallsTest() override {
        for (const auto& [slot, value] : saved_) {
            *slot = value;
        }
        faking_wrapped_game_calls = false;
        faking_ai_calls = false;
        faking_dialogue_calls = false;
        active_log = nullptr;
    }

    // Puts the console OS's own message-queue calls behind the logging fakes (on the
    // host's main thread). A blocking receive from an empty queue, which nothing could
    // fill any more, leaves the caller by throwing Idled.
    void use_real_message_queues() {
        zaduzudavov::set_main_thread();
        log_.actions["os_create_mesg_queue"] = osCreateMesgQueue_recomp;
        log_.actions["os_send_mesg"] = osSendMesg_recomp;
        log_.actions["os_recv_mesg"] = [](uint8_t* rdram, recomp_context* ctx) {
            const bool blocking = recomp::arg<int32_t>(ctx, 2) == 1;
            osRecvMesg_recomp(rdram, ctx);
            if (blocking && static_cast<int32_t>(ctx->r2) == -1) {
                throw Idled{};
            }
        };
    }

    // Runs func, which ends by idling for good; fails the test when it returns.
    template <typename... Args> void call_until_idle(recomp_func_ptr func, Args... args) {
        EXPECT_THROW(call(func, args...), Idled);
    }

    CallLog log_;

private:
    std::vector<std::pair<recomp_func_ptr*, recomp_func_ptr>> saved_;
};

} // namespace game_test
