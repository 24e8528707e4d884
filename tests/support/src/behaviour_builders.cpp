/*
 * Sets up a test bench in which object behaviours run for real while the calls they make can be
 * faked and logged. The constructor turns the fakes on through process-wide flags and the
 * destructor turns them off, so one bench lives at a time. A test calls start_kinds first, then
 * places objects, racers and contacts by writing game records straight into console memory, and
 * finally steps an object with frames.
 */
#include "test_support/behaviour_builders.h"

#include "recomp/abi.h"
#include "recompiled_funcs.h"

// Uses the linker's wrap naming: calls to a wrapped function land in __wrap_, and __real_ reaches
// the original body. The flag is read on every call, so one executable can run both faked and real
// behaviours.
#define QMR_WRAP_BEHAVIOUR_CALL(name, args)                                                                            \
    extern "C" void __real_##name(uint8_t* rdram, recomp_context* ctx);                                                \
    extern "C" void __wrap_##name(uint8_t* rdram, recomp_context* ctx) {                                               \
        if (test_support::BehaviourTest::faking_behaviour_calls) {                                                     \
            game_test::log_call<args>(#name, rdram, ctx);                                                              \
        } else {                                                                                                       \
            __real_##name(rdram, ctx);                                                                                 \
        }                                                                                                              \
    }
QMR_BEHAVIOUR_WRAPPED_CALLS(QMR_WRAP_BEHAVIOUR_CALL)
#undef QMR_WRAP_BEHAVIOUR_CALL

namespace test_support {

namespace {

// The beat hook is a plain function with no object argument, so it finds its bench through this
// pointer.
BehaviourTest* active_bench = nullptr;

} // namespace

void BehaviourTest::answer_beat(uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, active_bench->beat); }

BehaviourTest::BehaviourTest() {
    active_bench = this;
    faking_behaviour_calls = true;
    game_test::faking_world_calls = true;
    // The racer effects the behaviours call are on the racers' wrapped list.
    for (const char* name : {"racerfx_get_boost", "func_8000B750", "play_footstep_sounds", "obj_spawn_particle"}) {
        faked_racer_calls.insert(name);
    }
    saved_beat_ = game::external::music_animation_fraction;
    // The hook is process-wide. The destructor puts the saved one back, or later tests would call
    // answer_beat with a null active_bench.
    game::external::music_animation_fraction = answer_beat;
}

BehaviourTest::~BehaviourTest() {
    game::external::music_animation_fraction = saved_beat_;
    game_test::faking_world_calls = false;
    faking_behaviour_calls = false;
    active_bench = nullptr;
}

void BehaviourTest::start_kinds(const std::vector<ObjectHeaderBuilder>& headers) {
    start_with(headers);
    use_real_behaviours();
    // Reads playback_status at the time of the call, so a test may change it between frames.
    log_.actions["func_8001F460"] = [this](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, playback_status); };
}

uint32_t BehaviourTest::spawn_kind(uint32_t type, const Bytes& settings, uint8_t length, int16_t x, int16_t y,
                                   int16_t z) {
    return spawn(level_object_entry(type, x, y, z, length, settings));
}

void BehaviourTest::contact(uint32_t object, uint32_t toucher, uint8_t distance, uint16_t flags) {
    namespace ia = game::records::object_interaction;
    const uint32_t record = u32(object + game::records::object::interaction);
    recomp::write_u32(rdram(), record + ia::nearest, toucher);
    recomp::write_u8(rdram(), record + ia::distance, distance);
    recomp::write_u16(rdram(), record + ia::flags, flags);
}

// A count of zero or less runs nothing; the same rate is passed on every pass.
void BehaviourTest::frames(uint32_t object, int32_t count, int32_t rate) {
    for (int32_t i = 0; i < count; ++i) {
        call(run_object_loop_func, object, rate);
    }
}

uint32_t BehaviourTest::add_touching_racer(float x, float y, float z, const RacerDataBuilder& data) {
    namespace ob = game::records::object;
    constexpr uint32_t own_header = 0x380; // past the object's model instance
    const uint32_t racer = add_racer(x, y, z, data, InteractionRecord{});
    // Points the racer at a header inside its own block, so the behaviour byte below does not land
    // in the header it pointed to before.
    recomp::write_u32(rdram(), racer + ob::header, racer + own_header);
    recomp::write_u8(rdram(), racer + own_header + game::records::object_header::behaviour, 1);
    // Relies on add_racer having run: with a count of 4 the pointer goes to index 3, 12 bytes into
    // the table.
    const int32_t index = s32(game::data::racer_count) - 1;
    recomp::write_u32(rdram(), u32(game::data::racers_by_port) + 4 * static_cast<uint32_t>(index), racer);
    return racer;
}

void BehaviourTest::set_players(int32_t players) {
    recomp::write_s32(rdram(), game::data::menus::menu_player_count, players);
}

void BehaviourTest::open_level(int16_t triangles) {
    namespace lm = game::records::level_model;
    namespace ls = game::records::level_segment;
    namespace box = game::records::segment_box;
    // One model with one segment and one box, 0x100 bytes apart, at fixed addresses. Opening a
    // level again overwrites the same records.
    constexpr uint32_t model = 0x807D0000, segments = model + 0x100, boxes = model + 0x200;
    constexpr int16_t reach = 30000;
    recomp::write_u32(rdram(), game::data::current_level_model, model);
    recomp::write_u32(rdram(), model + lm::segments, segments);
    recomp::write_u32(rdram(), model + lm::boxes, boxes);
    recomp::write_s16(rdram(), model + lm::segment_count, 1);
    recomp::write_s16(rdram(), segments + ls::triangle_count, triangles);
    for (uint32_t k = 0; k < 6; ++k) {
        // The bounds alternate low and high: -30000, 30000, and so on for three axes.
        recomp::write_s16(rdram(), model + lm::bounds + 2 * k, static_cast<int16_t>(k % 2 == 0 ? -reach : reach));
    }
    for (const uint32_t field : {box::x1, box::y1, box::z1}) {
        recomp::write_s16(rdram(), boxes + field, -reach);
    }
    for (const uint32_t field : {box::x2, box::y2, box::z2}) {
        recomp::write_s16(rdram(), boxes + field, reach);
    }
}

// PAL is stored as 0 and anything else as 1.
void BehaviourTest::set_pal(bool pal) { recomp::write_s32(rdram(), game::data::tv_type, pal ? 0 : 1); }

} // namespace test_support
