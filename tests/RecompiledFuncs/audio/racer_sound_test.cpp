// The EngineSound record (init, update, free, the switch), the game's logarithm, the
// Doppler shift and the once-a-frame engine mixing.
#include <cmath>

#include "engine_sound_fixture.h"

namespace {

using namespace engine_sound_test;
namespace entry = game::records::engine_sound_entry;
using game_test::Call;

constexpr uint32_t table = 0x80380000;  // asset table 38 as the fake loads it
// Entry n lies at this offset plus 76 x n.
constexpr uint32_t entries_at = 0x1000; // word 7: the engine-sound entries in section 39

// Fakes the asset loader so that racer_sound_init builds its record from an entry of known values,
// and gives the tests of the record, the logarithm, the Doppler shift and the mixing their common
// base. The loader writes the entry from this class's members at the time of the call, so a test
// changes them before it calls init.
class RacerSoundTest : public EngineSoundTest {
protected:
    RacerSoundTest() {
        set_u32(table + 4 * 7, entries_at);
        log_.actions["asset_table_load"] = [](uint8_t*, recomp_context* ctx) { recomp::set_result(ctx, table); };
        // Section 39 holds entry n with soundId[0] = n + 1 and the chosen fields below.
        log_.actions["asset_load"] = [this](uint8_t* rdram, recomp_context* ctx) {
            const uint32_t to = recomp::arg<uint32_t>(ctx, 1);
            const uint32_t offset = recomp::arg<uint32_t>(ctx, 2);
            const uint32_t n = (offset - entries_at) / entry::size;
            for (uint32_t b = 0; b < entry::size; ++b) {
                // Each byte first gets its own offset as its value, which lets a test tell whether
                // a byte was copied and from where. The chosen fields are written afterwards, over
                // this pattern.
                recomp::write_u8(rdram, to + b, static_cast<uint8_t>(b));
            }
            recomp::write_u16(rdram, to + entry::sound_id, static_cast<uint16_t>(n + 1));
            for (uint32_t i = 0; i < 5; ++i) {
                recomp::write_u16(rdram, to + entry::pitch_point + 2 * i, pitch_points[i]);
                recomp::write_u8(rdram, to + entry::volume_point + i, volume_points[i]);
            }
            // Voice 1's points follow voice 0's five directly: 10 bytes on for the 16-bit pitches,
            // 5 bytes on for the volumes.
            recomp::write_u16(rdram, to + entry::pitch_point + 10, 300); // voice 1's first point
            recomp::write_u8(rdram, to + entry::volume_point + 5, 77);
            recomp::write_s16(rdram, to + entry::tilt_pitch, -50);
            recomp::write_s16(rdram, to + entry::excess_pitch, 25);
            recomp::write_u8(rdram, to + entry::base_pitch, base_pitch);
        };
        set_f32(esd::pitch_scale, 100.0f);
        set_f64(esd::log_epsilon, 1e-6);
    }

    uint16_t pitch_points[5] = {100, 200, 300, 400, 500};
    uint8_t volume_points[5] = {10, 20, 40, 80, 160};
    uint8_t base_pitch = 150; // k = 150: halfway along the first segment
};

// ---- The record --------------------------------------------------------------------

TEST_F(RacerSoundTest, InitReadsTheEntryOfVehicleAndCharacterWithCharactersFromElevenSharingOneRow) {
    struct Case {
        int32_t character, vehicle;
        uint32_t entry;
    };
    // The expected entries are 10 x vehicle + character, with the character held at 11: 10 + 3 =
    // 13, 20 + 11 = 31 for both 11 and 12, and 11 for character 40.
    for (const Case c : {Case{0, 0, 0}, {3, 1, 13}, {11, 2, 31}, {12, 2, 31}, {40, 0, 11}}) {
        SCOPED_TRACE(testing::Message() << "character " << c.character << " vehicle " << c.vehicle);
        log_.calls.clear();
        const uint32_t e = call<uint32_t>(racer_sound_init, c.character, c.vehicle);
        const auto loads = named("asset_load");
        ASSERT_EQ(loads.size(), 1u);
        // The load address comes from the allocation and is not known beforehand, so it is
        // compared with itself; the section, offset and size are what is checked.
        EXPECT_EQ(loads[0].args, (std::vector<uint32_t>{39, loads[0].args[1], entries_at + 76 * c.entry, 76}));
        EXPECT_EQ(u16(e + es::sound_id), c.entry + 1);
        // The table and the entry are freed; the record stays.
        const auto frees = named("mempool_free");
        ASSERT_EQ(frees.size(), 2u);
        EXPECT_EQ(frees[0].args[0], table);
        EXPECT_EQ(frees[1].args[0], loads[0].args[1]);
    }
}

TEST_F(RacerSoundTest, InitCopiesTheCurvesAndConvertsTheTuningValues) {
    const uint32_t e = call<uint32_t>(racer_sound_init, 2, 0);
    // This part keeps its offsets in the record, so each byte must still equal its own offset, as
    // the loader wrote it.
    for (uint32_t b = entry::pitch_speed; b < entry::pitch_point; ++b) {
        EXPECT_EQ(u8(e + b), b) << b;
    }
    EXPECT_EQ(u8(e + es::extra_sound_id), 0x36u);
    EXPECT_EQ(u8(e + es::extra_pitch_end), 0x39u);
    EXPECT_EQ(u8(e + 0x3A), 0u); // the entry's unused bytes are not copied
    EXPECT_EQ(f32(e + es::tilt_pitch), -0.5f);
    EXPECT_EQ(f32(e + es::excess_pitch), 0.25f);
    EXPECT_EQ(f32(e + es::base_pitch), 1.5f);
    // A car starts on its first points.
    EXPECT_EQ(f32(e + es::voice_volume), 10.0f);
    EXPECT_EQ(f32(e + es::voice_pitch), 1.0f);
    EXPECT_EQ(f32(e + es::voice_volume + 4), 77.0f);
    // Voice 1 starts on its own first points, 77 and 300 / 100.
    EXPECT_EQ(f32(e + es::voice_pitch + 4), 3.0f);
    EXPECT_EQ(f32(e + es::throttle), 0.0f);
}

TEST_F(RacerSoundTest, AnotherVehicleStartsAtItsBasePitchOnThePitchCurve) {
    struct Case {
        uint8_t base;
        float volume;
    };
    // k = base: 150 halfway through segment 0; 450 in segment 3; 50 below the first
    // point extrapolates segment 0.
    for (const Case c : {Case{150, 15.0f}, {250, 30.0f}, {200, 20.0f}, {245, 29.0f}, {50, 5.0f}}) {
        SCOPED_TRACE(testing::Message() << "base " << int{c.base});
        base_pitch = c.base;
        const uint32_t e = call<uint32_t>(racer_sound_init, 0, 1);
        // The division is done in double and rounded to float once; dividing in float could differ
        // in the last bit, and this comparison is exact.
        EXPECT_EQ(f32(e + es::voice_pitch), static_cast<float>(c.base / 100.0));
        EXPECT_FLOAT_EQ(f32(e + es::voice_volume), c.volume);
        EXPECT_EQ(f32(e + es::voice_volume + 4), 0.0f);
    }
}

TEST_F(RacerSoundTest, TheFirstInitClearsTheSlotsOnce) {
    set_u32(esd::slots, 0x80123450);
    set_u32(esd::slots + 4, 0x80123460);
    recomp::write_s32(rdram(), esd::slots_reset_pending, 1);
    call<uint32_t>(racer_sound_init, 0, 0);
    EXPECT_EQ(u32(esd::slots), 0u);
    EXPECT_EQ(u32(esd::slots + 4), 0u);
    EXPECT_EQ(u32(esd::slots_reset_pending), 0u);
    // With the pending flag now 0, a second init has to leave an occupied slot alone; otherwise
    // each new racer would throw out the ones already heard.
    set_u32(esd::slots, 0x80123450);
    call<uint32_t>(racer_sound_init, 0, 0);
    EXPECT_EQ(u32(esd::slots), 0x80123450u);
}

TEST_F(RacerSoundTest, FreeStopsEverySoundLeavesTheSlotsAndFreesTheRecord) {
    const uint32_t e = engine(5);
    const uint32_t obj = racer(0, 0, 0.0f, 0.0f, e);
    const uint32_t handles[] = {es::voice_handle, es::voice_handle + 4, es::extra_handle, es::brake_handle,
                                es::one_shot_handle};
    for (uint32_t i = 0; i < 5; ++i) {
        // The third handle stays 0 to show that an empty one causes no stop call, which is why
        // 0x80 is absent from the expected list.
        set_u32(e + handles[i], i == 2 ? 0u : first_sound + 0x40 * i);
    }
    // The freed record sits in the second slot and a stranger in the first: only the slot that
    // points at the freed record may be cleared.
    set_u32(esd::slots + 4, e);
    set_u32(esd::slots, 0x80123450);
    call(racer_sound_free, obj);
    std::vector<uint32_t> stopped;
    for (const Call& c : named("sndp_stop")) {
        stopped.push_back(c.args[0]);
    }
    EXPECT_EQ(stopped,
              (std::vector<uint32_t>{first_sound, first_sound + 0x40, first_sound + 0xC0, first_sound + 0x100}));
    for (const uint32_t h : handles) {
        EXPECT_EQ(u32(e + h), 0u);
    }
    EXPECT_EQ(u32(esd::slots), 0x80123450u);
    EXPECT_EQ(u32(esd::slots + 4), 0u);
    ASSERT_EQ(named("mempool_free").size(), 1u);
    EXPECT_EQ(named("mempool_free")[0].args[0], e);
    EXPECT_EQ(u32(record_of(obj) + rd::engine_sound), 0u);
    EXPECT_EQ(u32(esd::current), e);
}

TEST_F(RacerSoundTest, FreeingARacerWithoutARecordOnlyClearsTheCurrentRecord) {
    const uint32_t obj = racer(0, 0, 0.0f, 0.0f, 0);
    set_u32(esd::current, 0x80123450);
    call(racer_sound_free, obj);
    EXPECT_EQ(u32(esd::current), 0u);
    EXPECT_TRUE(log_.calls.empty());
}

TEST_F(RacerSoundTest, TheSwitchGatesTheUpdate) {
    const uint32_t e = engine(5);
    const uint32_t obj = racer(0, 0, 7.0f, 8.0f, e);
    call(racer_sound_disable);
    EXPECT_EQ(call<uint32_t>(racer_sound_check), 0u);
    // While switched off, the update returns before it stores the position or calls anything.
    call(racer_sound_update, obj, 0u, 0x8000u, 1);
    EXPECT_TRUE(log_.calls.empty());
    EXPECT_EQ(f32(e + es::position), 0.0f);
    call(racer_sound_enable);
    EXPECT_EQ(call<uint32_t>(racer_sound_check), 1u);
    call(racer_sound_update, obj, 0u, 0x8000u, 1);
    EXPECT_EQ(f32(e + es::position), 7.0f);
    // The third float of the position is z; racer() was given 7 and 8 as x and z.
    EXPECT_EQ(f32(e + es::position + 8), 8.0f);
    EXPECT_EQ(u32(esd::current), e);
    EXPECT_EQ(u32(esd::racer), record_of(obj));
}

TEST_F(RacerSoundTest, UpdateRunsTheModelOfTheVehicleByte) {
    set_u8(esd::enabled, 1);
    struct Case {
        int8_t vehicle;
        const char* model;
    };
    // 0, 1 and 2 choose their own models, and the values outside that range, 3 and -1, fall back
    // to the car.
    for (const Case c : {Case{0, "racer_sound_car"},
                         {1, "racer_sound_hovercraft"},
                         {2, "racer_sound_plane"},
                         {3, "racer_sound_car"},
                         {-1, "racer_sound_car"}}) {
        SCOPED_TRACE(c.model);
        log_.calls.clear();
        const uint32_t obj = racer(0, -1, 0.0f, 0.0f, engine(5));
        set_s8(record_of(obj) + rd::vehicle_real, c.vehicle);
        call(racer_sound_update, obj, 0x11u, 0x22u, 3);
        ASSERT_EQ(named(c.model).size(), 1u);
        EXPECT_EQ(named(c.model)[0].args, (std::vector<uint32_t>{obj, 0x11, 0x22, 3}));
    }
}

TEST_F(RacerSoundTest, DuringTheCountdownPlayersRevWithTheirControllers) {
    set_u8(esd::enabled, 1);
    countdown = 40;
    held = 0x8000;
    pressed = 0x4000;
    struct Case {
        int16_t player;
        std::vector<uint32_t> model_args;
    };
    // The first word of each list is a placeholder: the racer's address exists only inside the
    // loop and is filled in below. The player gets the controller's buttons in place of the 1 and
    // 2 passed in, while the computer racer keeps them.
    for (const Case& c : {Case{2, {0, 0x4000, 0x8000, 1}}, Case{-1, {0, 0x1, 0x2, 1}}}) {
        SCOPED_TRACE(c.player);
        log_.calls.clear();
        const uint32_t obj = racer(0, c.player, 0.0f, 0.0f, engine(5));
        call(racer_sound_update, obj, 0x1u, 0x2u, 1);
        const auto car = named("racer_sound_car");
        ASSERT_EQ(car.size(), 1u);
        std::vector<uint32_t> expected = c.model_args;
        expected[0] = obj;
        EXPECT_EQ(car[0].args, expected);
        if (c.player >= 0) {
            // The controller asked is the one of the racer's player index, 2, not of its place in
            // the list.
            EXPECT_EQ(named("input_held").at(0).args[0], 2u);
        } else {
            EXPECT_TRUE(named("input_held").empty());
        }
    }
}

TEST_F(RacerSoundTest, ARecordWithoutAFirstVoiceIsParked) {
    set_u8(esd::enabled, 1);
    // An engine whose first sound id is 0 has no voice to model.
    const uint32_t e = engine(0);
    call(racer_sound_update, racer(0, 0, 5.0f, 5.0f, e), 0u, 0u, 1);
    for (uint32_t a = 0; a < 3; ++a) {
        EXPECT_EQ(f32(e + es::position + 4 * a), -32000.0f);
    }
    EXPECT_TRUE(named("racer_sound_car").empty());
}

// ---- The logarithm and the Doppler shift ---------------------------------------------

TEST_F(RacerSoundTest, LogarithmFollowsItsSeries) {
    struct Case {
        float x, epsilon, expected, tolerance;
    };
    // The series runs on t = (x - 1) / (x + 1) and is doubled at the end. For x = 2 the first term
    // is 1 / 3, which a bound of 1 already leaves out, so the result is 0. A negative first term
    // is still counted: x = -0.5 gives t = -1.5 / 0.5 = -3 and a result of -6.
    for (const Case c : {Case{1.0f, 1e-6f, 0.0f, 0.0f},
                         {2.0f, 1e-7f, std::log(2.0f), 1e-6f},
                         {2.0f, 1.0f, 0.0f, 0.0f},
                         // Below 1 the first term is negative and ends the series.
                         {0.5f, 1e-7f, 2.0f * (-0.5f / 1.5f), 0.0f},
                         {-0.5f, 1e-7f, 2.0f * -3.0f, 0.0f},
                         // A bound of 0 or less must still end the series.
                         {1.0f, -1.0f, 0.0f, 0.0f},
                         {2.0f, 0.0f, std::log(2.0f), 1e-6f}}) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " epsilon " << c.epsilon);
        set_f64(esd::log_epsilon, c.epsilon);
        // A tolerance of 0 demands equality, which fits the cases that end on their first term.
        EXPECT_NEAR(call<float>(log_recomp, c.x), c.expected, c.tolerance);
    }
}

class DopplerTest : public RacerSoundTest {
protected:
    // The offset limits exist both as doubles and as floats, so the two pairs have to be set
    // alike.
    DopplerTest() {
        set_f64(esd::doppler_cents_scale, 1500.0);
        set_f64(esd::doppler_offset_max, 10.0);
        set_f64(esd::doppler_offset_min, -10.0);
        set_f32(esd::doppler_offset_max_value, 10.0f);
        set_f32(esd::doppler_offset_min_value, -10.0f);
    }
};

TEST_F(DopplerTest, AnApproachRaisesThePitchByTheSpeedOfSoundFactor) {
    const uint32_t e = engine(5);
    // A pitch of 1 makes the logarithm 0, and scaling 0 cents changes nothing, so this first call
    // shows no shift even though the source is approaching.
    set_f32(e + es::voice_pitch, 1.0f);
    const uint32_t source = racer(1, -1, 100.0f, 0.0f, e);
    const uint32_t listener = racer(0, 0, 0.0f, 0.0f, 0);
    set_f32(e + es::listener_distance, 110.0f); // approaching at 10 a tick
    camera(0, 0.0f, 0.0f, 0);
    call(racer_sound_doppler_effect, listener, cameras, source, 1);
    // ln 1 = 0 cents: no shift, the ratio is 1.0 and the offset stays 0.
    EXPECT_EQ(f32(e + es::doppler_offset), 0.0f);
    EXPECT_EQ(f32(e + es::listener_distance), 100.0f);
    set_f32(e + es::voice_pitch, 2.0f);
    // The call before has stored 100 as the distance; without this reset the source would count as
    // standing still.
    set_f32(e + es::listener_distance, 110.0f);
    call(racer_sound_doppler_effect, listener, cameras, source, 1);
    // ln 2 x 1500 = 1039 cents, x (70 + 10) / (70 - 10) = 1385 cents; half the step
    // towards that ratio.
    const float ratio = call<float>(alCents2Ratio, 1385);
    EXPECT_FLOAT_EQ(f32(e + es::doppler_offset), ((ratio - 2.0f) - 0.0f) * 0.5f);
}

TEST_F(DopplerTest, AListenerRacerAtFullSpeedCancelsTheShift) {
    const uint32_t e = engine(5);
    set_f32(e + es::voice_pitch, 2.0f);
    set_f32(e + es::listener_distance, 110.0f);
    const uint32_t source = racer(1, -1, 100.0f, 0.0f, e);
    const uint32_t listener = racer(0, 0, 0.0f, 0.0f, 0);
    set_f32(record_of(listener) + rd::forward_speed, -20.0f);
    // With 0 for the cameras, the listener is the racer itself and its own speed enters the sum.
    // The source has again come 10 nearer, yet no shift results.
    call(racer_sound_doppler_effect, listener, 0u, source, 1);
    EXPECT_EQ(f32(e + es::doppler_offset), 0.0f);
    EXPECT_EQ(f32(e + es::listener_distance), 100.0f);
}

TEST_F(DopplerTest, ListenersTwoAndThreeKeepTheirDistancesInTheSpareWords) {
    const uint32_t e = engine(5);
    set_f32(e + es::voice_pitch, 1.0f);
    const uint32_t source = racer(1, -1, 0.0f, 30.0f, e);
    for (int16_t player = 2; player < 4; ++player) {
        SCOPED_TRACE(player);
        const uint32_t listener = racer(0, player, 0.0f, 0.0f, 0);
        camera(static_cast<uint32_t>(player), 0.0f, 0.0f, 0);
        // A copy of the whole record shows any stray write. In the second round it also holds the
        // distance kept for listener 2, which listener 3 must leave as it is.
        std::vector<uint32_t> before;
        for (uint32_t b = 0; b < es::size; b += 4) {
            before.push_back(u32(e + b));
        }
        call(racer_sound_doppler_effect, listener, cameras, source, 1);
        for (uint32_t b = 0; b < es::size; b += 4) {
            if (b == es::far_listener_distance + 4 * static_cast<uint32_t>(player - 2)) {
                EXPECT_EQ(f32(e + b), 30.0f);
            } else if (b != es::doppler_offset) {
                EXPECT_EQ(u32(e + b), before[b / 4]) << "offset " << b;
            }
        }
    }
}

// ---- The mixing --------------------------------------------------------------------

class MixingTest : public RacerSoundTest {
protected:
    // Runs the real mixing over engines whose volumes and pitches the tests set themselves. Racers
    // stand at the origin, so distance hardly matters. The cents scale of 1200 / ln 2 makes a
    // pitch of 2 exactly 1200 cents, so turning a pitch into cents and back leaves it unchanged.
    MixingTest() {
        real_calls = {"racer_sound_update_all"};
        set_f32(esd::player_hear_distance, 1000.0f);
        set_f32(esd::player_range_sq, 1.0e6f);
        set_f64(esd::player_pitch_min, 0.1);
        set_f32(esd::player_pitch_floor, 0.1f);
        set_f32(esd::slot_hear_distance, 1000.0f);
        set_f32(esd::slot_range_sq, 1.0e12f);
        set_f64(esd::slot_loudness_scale, 1.0);
        set_f64(esd::slot_pitch_min, 0.1);
        set_f32(esd::slot_pitch_floor, 0.1f);
        set_f64(esd::doppler_cents_scale, 1200.0 / std::log(2.0));
        set_f64(esd::doppler_offset_max, 10.0);
        set_f64(esd::doppler_offset_min, -10.0);
    }
    // The player count, the computer racers and the slots all pass through this one call; its last
    // argument is the number of ticks the frame stands for.
    void mix(int32_t count, uint8_t views_on_screen, int32_t rate = 1) {
        call(racer_sound_update_all, racers, count, cameras, views_on_screen, rate);
    }
    // A player whose own engine has voice 0 (and voice 1) at the given volume.
    uint32_t player(uint32_t i, float volume, uint16_t voice1 = 0) {
        const uint32_t e = engine(static_cast<uint16_t>(10 + i), voice1);
        set_f32(e + es::voice_volume, volume);
        set_f32(e + es::voice_volume + 4, volume);
        set_f32(e + es::voice_pitch, 1.0f);
        set_f32(e + es::voice_pitch + 4, 1.0f);
        racer(i, static_cast<int16_t>(i), 0.0f, 0.0f, e);
        return e;
    }
    // A computer racer at the listener's place: its loudness is its voice 0 volume.
    uint32_t computer(uint32_t i, float volume) {
        const uint32_t e = engine(static_cast<uint16_t>(20 + i));
        set_f32(e + es::voice_volume, volume);
        set_f32(e + es::voice_pitch, 1.0f);
        racer(i, -1, 0.0f, 0.0f, e);
        return e;
    }
    void set_slots(uint32_t a, uint32_t b) {
        set_u32(esd::slots, a);
        set_u32(esd::slots + 4, b);
    }
};

TEST_F(MixingTest, AnOwnVehicleIsHeardAtFullVolumeCentredWithoutDoppler) {
    const uint32_t e = player(0, 100.0f, 11);
    set_f32(e + es::pitch_boost, 0.25f);
    set_f32(e + es::pitch_shift, 0.5f);
    set_f32(e + es::doppler_offset, 3.0f);
    set_u8(e + es::pan, 10);
    camera(0, 500.0f, 0.0f, 33);
    mix(1, 1);
    for (uint32_t v = 0; v < 2; ++v) {
        SCOPED_TRACE(v);
        const uint32_t h = u32(e + es::voice_handle + 4 * v);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(params(h, 8), (std::vector<uint32_t>{100 * 256}));
        // Base pitch, boost and shift add up to 1.0 + 0.25 + 0.5 = 1.75. The old Doppler offset of
        // 3.0 is left out and then cleared.
        EXPECT_EQ(params(h, 16), (std::vector<uint32_t>{bits(1.75f)}));
        // The pan is the middle, 64, neither the record's earlier 10 nor the 33 given to the
        // camera.
        EXPECT_EQ(params(h, 4), (std::vector<uint32_t>{64}));
    }
    EXPECT_EQ(f32(e + es::doppler_offset), 0.0f);
    EXPECT_TRUE(named("audspat_calculate_spatial_pan").empty());
}

TEST_F(MixingTest, ACutsceneHearsThePlayerFromItsCameraAtHalfGain) {
    const uint32_t e = player(0, 100.0f);
    cutscene = 1;
    camera(0, 0.0f, 0.0f, 33);
    mix(1, 1);
    const uint32_t h = u32(e + es::voice_handle);
    // The voice volume of 100 is halved to 50 before it is scaled by 256; the pan now comes from
    // the camera.
    EXPECT_EQ(params(h, 8), (std::vector<uint32_t>{50 * 256}));
    EXPECT_EQ(params(h, 4), (std::vector<uint32_t>{33}));
}

TEST_F(MixingTest, VolumeZeroStopsAPlayingVoice) {
    const uint32_t e = player(0, 0.0f);
    // Volume 0 does not merely mute the voice: it is stopped and its handle cleared, so a later
    // frame has to start it anew.
    set_u32(e + es::voice_handle, first_sound + 0x400);
    mix(1, 1);
    ASSERT_EQ(named("sndp_stop").size(), 1u);
    EXPECT_EQ(named("sndp_stop")[0].args[0], first_sound + 0x400);
    EXPECT_EQ(u32(e + es::voice_handle), 0u);
}

TEST_F(MixingTest, ThePlayersExtraSoundFadesOutTowardsLevelSeventy) {
    struct Case {
        uint8_t level;
        uint8_t views;
        bool plays;
        uint32_t volume;
    };
    // Full volume 140: level 0 plays at 140, level 35 at 70, 63 at 14 (below 16:
    // stopped), 70 stopped; three views stop it.
    for (const Case c :
         {Case{0, 1, true, 140}, {35, 1, true, 70}, {63, 1, false, 0}, {70, 1, false, 0}, {0, 3, false, 0}}) {
        SCOPED_TRACE(testing::Message() << "level " << int{c.level} << " views " << int{c.views});
        log_.calls.clear();
        const uint32_t e = player(0, 100.0f);
        set_u8(e + es::extra_sound_id, 9);
        set_u8(e + es::extra_volume, 140);
        set_u8(e + es::extra_pitch_start, 100);
        set_u8(e + es::extra_pitch_end, 170);
        set_u8(e + es::extra_level, c.level);
        // A case that should be silent begins with a sound running, so that the stop can be seen;
        // a case that should play begins without one, so that the start can be seen.
        set_u32(e + es::extra_handle, c.plays ? 0u : first_sound + 0x800);
        for (uint32_t j = 1; j < c.views; ++j) {
            // Each further view needs a player of its own, with volume 0 so that only the extra
            // sound is at work.
            player(j, 0.0f);
        }
        mix(c.views, c.views);
        const uint32_t h = u32(e + es::extra_handle);
        if (c.plays) {
            ASSERT_NE(h, 0u);
            EXPECT_EQ(params(h, 8), (std::vector<uint32_t>{c.volume * 256}));
        } else {
            EXPECT_EQ(h, 0u);
            EXPECT_EQ(named("sndp_stop").at(0).args[0], first_sound + 0x800);
        }
    }
}

TEST_F(MixingTest, WithThreeViewsComputerRacersStaySilent) {
    for (uint32_t j = 0; j < 3; ++j) {
        player(j, 100.0f);
    }
    const uint32_t cpu = computer(3, 100.0f);
    // The racer is already in a slot, which shows that three views silence it without taking the
    // slot away.
    set_slots(cpu, 0);
    mix(4, 3);
    EXPECT_EQ(u32(cpu + es::voice_handle), 0u);
    EXPECT_EQ(u8(cpu + es::loudness), 0u);
    EXPECT_EQ(u32(esd::slots), cpu);
}

TEST_F(MixingTest, WithTwoViewsEveryVoiceAndSlotIsCentred) {
    views = 2;
    for (uint32_t j = 0; j < 2; ++j) {
        const uint32_t e = player(j, 100.0f);
        set_s8(record_of(u32(racers + 4 * j)) + rd::finished, 1); // heard from the camera
        set_u8(e + es::pan, 5);
        camera(j, 0.0f, 10.0f, 20);
    }
    const uint32_t cpu = computer(2, 50.0f);
    mix(3, 2);
    // Parameter 4 is the pan. Going through every logged call covers the players' voices and the
    // computer racer's alike.
    for (const Call& c : named("sndp_set_param")) {
        if (c.args[1] == 4) {
            EXPECT_EQ(c.args[2], 64u) << c;
        }
    }
    EXPECT_NE(u32(cpu + es::voice_handle), 0u);
    EXPECT_EQ(params(u32(cpu + es::voice_handle), 8), (std::vector<uint32_t>{50 * 256}));
}

TEST_F(MixingTest, SlotOccupantsStayFromLoudnessEightAndLeaveBelow) {
    struct Case {
        float loudness;
        bool stays;
    };
    // Keeping a slot takes a loudness of 8, one less than claiming a free one, so a racer near the
    // limit does not drop in and out from frame to frame.
    for (const Case c : {Case{8.0f, true}, {7.0f, false}}) {
        SCOPED_TRACE(c.loudness);
        log_.calls.clear();
        player(0, 0.0f);
        const uint32_t cpu = computer(1, c.loudness);
        set_slots(cpu, 0);
        set_u8(cpu + es::slot_state, es::slot_held);
        // The voice already plays, so staying must keep this very handle, while leaving must stop
        // it and clear the handle.
        set_u32(cpu + es::voice_handle, first_sound + 0x800);
        mix(2, 1);
        EXPECT_EQ(u32(esd::slots), c.stays ? cpu : 0u);
        EXPECT_EQ(u32(cpu + es::voice_handle), c.stays ? first_sound + 0x800 : 0u);
        EXPECT_EQ(u8(cpu + es::slot_state), c.stays ? es::slot_held : es::slot_free);
    }
}

TEST_F(MixingTest, AFreeSlotNeedsALoudnessOfNine) {
    for (const float loudness : {9.0f, 8.0f, 0.0f}) {
        SCOPED_TRACE(loudness);
        // Both slots are emptied again, because the case before may have left its racer in one.
        set_slots(0, 0);
        player(0, 0.0f);
        const uint32_t cpu = computer(1, loudness);
        mix(2, 1);
        const bool claims = loudness >= 9.0f;
        // The later free slot wins.
        EXPECT_EQ(u32(esd::slots + 4), claims ? cpu : 0u);
        EXPECT_EQ(u32(esd::slots), 0u);
        EXPECT_EQ(u32(cpu + es::voice_handle) != 0, claims);
    }
}

TEST_F(MixingTest, ATakeOverNeedsMoreThanTwentyAboveTheOccupantAndAStillTimer) {
    struct Case {
        float newcomer;
        int32_t timer;
        bool takes;
    };
    // 51 is 21 above the occupants' 30 and 50 is exactly 20, which is not enough. The timer counts
    // down before it is tested: 1 reaches 0 and allows the take-over in the same frame, while 2
    // only reaches 1 and blocks it.
    for (const Case c : {Case{51.0f, 0, true}, {50.0f, 0, false}, {51.0f, 2, false}, {100.0f, 1, true}}) {
        SCOPED_TRACE(testing::Message() << c.newcomer << " timer " << c.timer);
        log_.calls.clear();
        player(0, 0.0f);
        // Both occupants are equally loud, so the margins tie and the first slot is the one taken.
        const uint32_t a = computer(1, 30.0f), b = computer(2, 30.0f);
        const uint32_t cpu = computer(3, c.newcomer);
        set_slots(a, b);
        for (const uint32_t o : {a, b}) {
            set_u8(o + es::slot_state, es::slot_held);
            set_u32(o + es::voice_handle, first_sound + 0x800 + (o == b ? 0x40u : 0u));
        }
        recomp::write_s32(rdram(), esd::slot_hold_timer, c.timer);
        mix(4, 1);
        if (c.takes) {
            // The first slot with the best margin is taken, its voice stopped; the
            // newcomer's voice starts a frame later and no take-over follows for 60.
            EXPECT_EQ(u32(esd::slots), cpu);
            EXPECT_EQ(u32(a + es::voice_handle), 0u);
            EXPECT_EQ(u8(a + es::slot_state), es::slot_free);
            EXPECT_EQ(u32(cpu + es::voice_handle), 0u);
            EXPECT_EQ(u8(cpu + es::slot_state), es::slot_held);
            EXPECT_EQ(recomp::read_s32(rdram(), esd::slot_hold_timer), 60);
            // A second frame, since the slot changed hands in the first without starting the new
            // voice; the hold of 60 has begun to count down.
            mix(4, 1);
            EXPECT_NE(u32(cpu + es::voice_handle), 0u);
            EXPECT_EQ(recomp::read_s32(rdram(), esd::slot_hold_timer), 59);
        } else {
            EXPECT_EQ(u32(esd::slots), a);
            EXPECT_EQ(u32(esd::slots + 4), b);
            EXPECT_EQ(recomp::read_s32(rdram(), esd::slot_hold_timer), c.timer > 1 ? c.timer - 1 : 0);
        }
    }
}

TEST_F(MixingTest, ASlotPlaysOnlyOnceTheCountdownIsOver) {
    player(0, 0.0f);
    const uint32_t cpu = computer(1, 40.0f);
    // During the countdown the racer may claim its slot, but its voice has to wait; the next call,
    // with the countdown at 0, starts it without a new claim.
    countdown = 1;
    mix(2, 1);
    EXPECT_EQ(u32(esd::slots + 4), cpu);
    EXPECT_EQ(u32(cpu + es::voice_handle), 0u);
    countdown = 0;
    mix(2, 1);
    const uint32_t h = u32(cpu + es::voice_handle);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(params(h, 8), (std::vector<uint32_t>{40 * 256}));
    EXPECT_EQ(params(h, 16), (std::vector<uint32_t>{bits(1.0f)}));
    const auto priority = named("sndp_set_priority");
    ASSERT_FALSE(priority.empty());
    // The last priority call is the one compared, so earlier calls for other voices in the same
    // log do not matter.
    EXPECT_EQ(priority.back().args, (std::vector<uint32_t>{h, 70}));
}

} // namespace
