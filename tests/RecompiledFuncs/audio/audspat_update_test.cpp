// The per-frame positioned-sound update over real point and line tables, and the
// debug drawing of lines and reverb areas.
#include <functional>

#include "engine_sound_fixture.h"

namespace {

using namespace engine_sound_test;
namespace ps = game::data::positioned_sound;
namespace pt = game::records::audio_point;
namespace ln = game::records::audio_line;
using game_test::Call;

// One value serves both the float marker and the two double markers, because -30000 is represented
// exactly in either format and comparisons against it hold.
constexpr float marker = -30000.0f;
// Console address of a word the test owns. It is handed to a point as its handle, and removing the
// point must write 0 there.
constexpr uint32_t handle_var = 0x80360000;
constexpr uint8_t one_shot = pt::flag_one_shot, trigger = pt::flag_trigger;

// Points and lines are created through the game's own functions, then audspat_update_all runs and
// its effect is read back from the tables in console memory and from the call log. Two cameras
// stand at the origin with yaws 10 and 20, so a resulting pan shows which view supplied it.
class AudspatUpdateTest : public EngineSoundTest {
protected:
    // The markers and the starting distance are written before audspat_init and the cameras. The
    // starting distance of 1,000,000 exceeds every distance used here, so a view counts as nearer
    // unless a test lowers it. The log is cleared last, so tests see only their own calls.
    AudspatUpdateTest() {
        recomp::write_f32(rdram(), ps::unset_marker, marker);
        recomp::write_f64(rdram(), ps::line_marker, marker);
        recomp::write_f64(rdram(), ps::reverb_marker, marker);
        set_f32(ps::nearest_start, 1.0e6f);
        call(audspat_init);
        camera(0, 0.0f, 0.0f, 10);
        camera(1, 0.0f, 0.0f, 20);
        log_.calls.clear();
    }
    // Without a pan function the result depends on yaw alone: 10 for the first camera and 20 for
    // the second, wherever the sound lies.
    int32_t pan_of(float dx, float dz, int16_t yaw) override { return pan ? pan(dx, dz, yaw) : yaw & 0x7F; }

    // A point of bank sound 7 at (x, 0, z): volume 100, pitch 100, priority 50.
    uint32_t point(float x, float z, uint8_t flags, uint16_t range, uint8_t min_volume = 0, uint8_t falloff = 0,
                   uint32_t handle = 0) {
        call(audspat_point_create, uint16_t{7}, x, 0.0f, z, flags, min_volume, uint8_t{100}, range, falloff,
             uint8_t{100}, uint8_t{50}, handle);
        // A new point is appended to the list of active pointers, so after the creation its
        // address is the last entry, at count - 1.
        return u32(u32(ps::active_list) + 4 * (count() - 1));
    }
    uint32_t count() const { return u16(ps::point_count); }
    // Empties the tables; the sounds they stopped have ended.
    void reset() {
        call(audspat_reset);
        // Every slot of the pool is cleared, not just those last in use, because the next point
        // may take any of them and the tests read a sound of 0 as silence.
        for (uint32_t i = 0; i < ps::point_capacity; ++i) {
            set_u32(u32(ps::point_pool) + pt::size * i + pt::sound, 0);
        }
        log_.calls.clear();
    }
    // The colour bytes of a vertex, red first.
    uint32_t colour(uint32_t vertex) const {
        namespace vtx = game::records::vertex;
        // Packed so that a colour reads as one hex number: red 255, green 0, blue 255 and alpha
        // 255 give 0xFF00FFFF.
        return u8(vertex + vtx::red) << 24 | u8(vertex + vtx::green) << 16 | u8(vertex + vtx::blue) << 8 |
               u8(vertex + vtx::alpha);
    }
    // Line `l` of `kind` through the vertices (x, 0, z): volume 100, floor 5, range 1000.
    void line(uint8_t l, uint8_t kind, std::vector<std::pair<float, float>> vertices, uint16_t sound = 9) {
        // The vertex number k fixes the order along the line; each neighbouring pair forms a
        // segment, so n vertices give n - 1 segments.
        for (uint8_t k = 0; k < vertices.size(); ++k) {
            call(audspat_line_add_vertex, kind, sound, vertices[k].first, 0.0f, vertices[k].second, uint8_t{5},
                 uint8_t{100}, uint8_t{100}, uint8_t{40}, uint16_t{1000}, uint8_t{0}, l, k);
        }
    }
    // With the default racer count of 0 the engine mixing is left out, which keeps its calls from
    // the log of tests about points and lines.
    void update(int32_t racer_count = 0, int32_t rate = 1) { call(audspat_update_all, racers, racer_count, rate); }
    std::vector<uint32_t> first_args(const std::string& name) const { return log_.first_args(name); }

    std::function<int32_t(float, float, int16_t)> pan;
};

TEST_F(AudspatUpdateTest, APointIsHeardByDistanceWithinItsRange) {
    struct Case {
        const char* name;
        float x;
        uint8_t falloff, min_volume;
        uint32_t volume; // 0: silent
    };
    // Volume falls linearly to 0 at the range: 100 x (1 - 50/100) = 50, and squaring the factor
    // gives 25. At 90 the plain result 10 is raised to the floor of 20. At 95 the result 5 has no
    // floor to lift it and starts no sound.
    for (const Case c : {Case{"at its range", 100.0f, 0, 0, 0},
                         {"half way", 50.0f, 0, 0, 50},
                         {"half way, squared", 50.0f, 1, 0, 25},
                         {"at its range with a floor", 100.0f, 0, 20, 20},
                         {"quiet under the floor", 90.0f, 0, 20, 20},
                         {"too quiet", 95.0f, 0, 0, 0}}) {
        SCOPED_TRACE(c.name);
        reset();
        const uint32_t p = point(c.x, 0.0f, 0, 100, c.min_volume, c.falloff);
        update();
        const uint32_t sound = u32(p + pt::sound);
        // A silent point is still marked as started although no sound was requested, so that mark
        // alone does not mean a sound exists.
        if (c.volume == 0) {
            EXPECT_EQ(sound, 0u);
            EXPECT_TRUE(named("sound_play_direct").empty());
            EXPECT_EQ(u8(p + pt::started), 1u);
            continue;
        }
        ASSERT_NE(sound, 0u);
        // The volume reaches the sound player multiplied by 256, so 50 is expected as 12800. The
        // pitch of 100 arrives as the bits of the float 1.0.
        EXPECT_EQ(params(sound, 8), (std::vector<uint32_t>{c.volume * 256}));
        EXPECT_EQ(params(sound, 16), (std::vector<uint32_t>{bits(1.0f)}));
        EXPECT_EQ(params(sound, 4), (std::vector<uint32_t>{10})); // the view's pan
        EXPECT_EQ(first_args("audspat_calculate_echo"), (std::vector<uint32_t>{sound}));
        EXPECT_EQ(named("sndp_set_priority").at(0).args, (std::vector<uint32_t>{sound, 50}));
    }
}

TEST_F(AudspatUpdateTest, AFloorWithoutANearerViewCentresTheFirstPoint) {
    // No distance is below 0, so no view can be chosen as the nearest and none supplies a pan. The
    // floor of 20 keeps the point audible at 500, far beyond its range of 100, and its pan is then
    // the centre, 64.
    set_f32(ps::nearest_start, 0.0f);
    const uint32_t p = point(500.0f, 0.0f, 0, 100, 20);
    update();
    EXPECT_EQ(params(u32(p + pt::sound), 4), (std::vector<uint32_t>{64}));
}

TEST_F(AudspatUpdateTest, WithTwoViewsPointsAndLinesAreCentredAndTriggerPointsIgnored) {
    views = 2;
    // Both points lie 10 away, well inside their range of 100, so only the trigger flag can
    // explain why the second stays silent.
    const uint32_t loud = point(10.0f, 0.0f, 0, 100);
    const uint32_t trig = point(10.0f, 0.0f, trigger, 100);
    line(0, ln::kind_sound, {{-100.0f, 500.0f}, {100.0f, 500.0f}});
    // The upper half of the id is set to 1 so that passing the whole word on would show up as
    // 0x10009 instead of 9.
    set_u32(ps::lines + ln::sound_id, 0x10009);
    update();
    EXPECT_EQ(params(u32(loud + pt::sound), 4), (std::vector<uint32_t>{64}));
    EXPECT_EQ(u32(trig + pt::sound), 0u);
    EXPECT_EQ(u8(trig + pt::in_range), 0u);
    const uint32_t sound = u32(ps::lines + ln::sound);
    ASSERT_NE(sound, 0u);
    // The line's sound is the low half of its id; lines get no echo.
    EXPECT_EQ(named("sound_play_direct").back().args[0], 9u);
    // The line's closest point is (0, 500), half way into its range of 1000, which gives volume
    // 50. Its floor of 5 plays no part.
    EXPECT_EQ(params(sound, 8), (std::vector<uint32_t>{50 * 256}));
    EXPECT_EQ(params(sound, 4), (std::vector<uint32_t>{64}));
    EXPECT_EQ(first_args("audspat_calculate_echo"), (std::vector<uint32_t>{u32(loud + pt::sound)}));
}

TEST_F(AudspatUpdateTest, ATriggerPointSoundsOnEnteringItsRangeAndRearmsOnLeaving) {
    const uint32_t p = point(50.0f, 0.0f, trigger, 100);
    update();
    const uint32_t sound = u32(p + pt::sound);
    ASSERT_NE(sound, 0u);
    EXPECT_EQ(params(sound, 8), (std::vector<uint32_t>{100 * 256})); // no fall-off
    EXPECT_EQ(u8(p + pt::in_range), 1u);
    log_.calls.clear();
    update();
    // While the view stays in range, a second update neither restarts the sound nor sends its
    // parameters again.
    EXPECT_TRUE(named("sndp_set_param").empty());
    struct Step {
        float x;
        uint8_t in_range;
    };
    // The range itself belongs to neither side: at exactly 100 a point already entered stays
    // entered, at 101 it is left, and back at 100 it is not entered again. Each step depends on
    // the state left by the one before.
    for (const Step s : {Step{100.0f, 1}, {101.0f, 0}, {100.0f, 0}}) {
        SCOPED_TRACE(s.x);
        recomp::write_f32(rdram(), p + pt::x, s.x);
        update();
        EXPECT_EQ(u8(p + pt::in_range), s.in_range);
    }
    // Leaving the range only rearms the trigger; the sound already started is left to play out.
    EXPECT_TRUE(named("sndp_stop").empty());
}

TEST_F(AudspatUpdateTest, AOneShotPointIsRemovedOnceSilent) {
    struct Case {
        const char* name;
        float x;
    };
    for (const Case c : {Case{"too quiet to start", 500.0f}, {"after its sound ends", 10.0f}}) {
        SCOPED_TRACE(c.name);
        reset();
        // The word starts out non-zero, so the 0 expected at the end must have been written when
        // the point was removed.
        set_u32(handle_var, 1);
        const uint32_t p = point(c.x, 0.0f, one_shot, 100, 0, 0, handle_var);
        update();
        // At 500 no sound starts and the point is gone after a single update. At 10 it must
        // survive while its sound exists, and the update after the sound word returns to 0 removes
        // it.
        if (u32(p + pt::sound) != 0) {
            EXPECT_EQ(count(), 1u);
            set_u32(p + pt::sound, 0); // the sound player ends it
            update();
        }
        EXPECT_EQ(count(), 0u);
        EXPECT_EQ(u32(handle_var), 0u);
    }
}

TEST_F(AudspatUpdateTest, ALinesPanWeighsItsSegmentsAndPullsToTheCentreNearby) {
    // Segment 0 passes 100 from the view (pan 20), segment 1 starts 300 away (pan 100).
    pan = [](float, float dz, int16_t) { return dz > 100.0f ? 100 : 20; };
    struct Case {
        const char* name;
        std::vector<std::pair<float, float>> vertices;
        uint32_t volume, pan;
    };
    // In the first case the nearer segment weighs more: (20 x 300 + 100 x 100) / 400 = 40, which
    // the pull towards 64 turns into 58. Distance 100 of 1000 gives volume 90. In the second case
    // both segments touch the view at distance 0, so the pan is the centre and the volume full.
    for (const Case& c : {Case{"weights 300 and 100", {{100.0f, -100.0f}, {100.0f, 283.0f}, {100.0f, 500.0f}}, 90, 58},
                          Case{"a view on every segment", {{0.0f, -100.0f}, {0.0f, 0.0f}, {0.0f, 100.0f}}, 100, 64}}) {
        SCOPED_TRACE(c.name);
        reset();
        line(3, ln::kind_jingle, c.vertices, 12);
        update();
        EXPECT_EQ(first_args("music_jingle_play_safe"), (std::vector<uint32_t>{12}));
        EXPECT_EQ(first_args("music_jingle_volume_set"), (std::vector<uint32_t>{c.volume}));
        EXPECT_EQ(first_args("music_jingle_pan_set"), (std::vector<uint32_t>{c.pan}));
    }
}

TEST_F(AudspatUpdateTest, EqualViewsGiveALineTheLastViewsPan) {
    // Both cameras are 500 from the line, so the tie goes to the later one and its pan of 20.
    // Unlike a line of kind_sound, a jingle line is not centred when there are two views.
    views = 2;
    line(0, ln::kind_jingle, {{500.0f, -100.0f}, {500.0f, 100.0f}}, 12);
    // The player already reports jingle 12, so the update adjusts volume and pan without starting
    // it again.
    jingle_current = 12;
    update();
    EXPECT_TRUE(named("music_jingle_play_safe").empty());
    EXPECT_EQ(first_args("music_jingle_volume_set"), (std::vector<uint32_t>{50}));
    EXPECT_EQ(first_args("music_jingle_pan_set"), (std::vector<uint32_t>{20}));
}

TEST_F(AudspatUpdateTest, TheJinglePlayerIsStoppedEveryFrameWithoutAnAudibleJingleLine) {
    update();
    update();
    EXPECT_EQ(named("music_jingle_stop").size(), 2u);
    line(0, ln::kind_jingle, {{500.0f, -100.0f}, {500.0f, 100.0f}}, 12);
    call(audspat_jingle_off);
    // Cleared after the switch-off, so the two stops counted below come from the two updates. The
    // line is in range throughout, yet it no longer sets a volume.
    log_.calls.clear();
    update();
    update();
    EXPECT_EQ(named("music_jingle_stop").size(), 2u);
    EXPECT_TRUE(named("music_jingle_volume_set").empty());
}

TEST_F(AudspatUpdateTest, TheEnginesAreMixedOnlyWithRacers) {
    views = 2;
    update(0, 2);
    EXPECT_TRUE(named("racer_sound_update_all").empty());
    update(3, 2);
    ASSERT_EQ(named("racer_sound_update_all").size(), 1u);
    // The racer array and its count come first, then the cameras with the number of views, and
    // last the update rate.
    EXPECT_EQ(named("racer_sound_update_all")[0].args, (std::vector<uint32_t>{racers, 3, cameras, 2, 2}));
}

TEST_F(AudspatUpdateTest, TheDebugLineDrawsABandOfTwoTriangles) {
    constexpr uint32_t dl = 0x80350000, verts = 0x80351002, tris = 0x80352000, cursors = 0x80353000;
    constexpr uint32_t coords = 0x80354000;
    // The three cursors are words in memory that the drawing reads and then advances, so
    // consecutive calls append to the same buffers.
    set_u32(cursors, dl);
    set_u32(cursors + 4, verts);
    set_u32(cursors + 8, tris);
    const float c[6] = {1.9f, 10.0f, -3.5f, 100.0f, -20.0f, 7.0f};
    for (uint32_t k = 0; k < 6; ++k) {
        set_f32(coords + 4 * k, c[k]);
    }
    call(audspat_debug_render_line, cursors, cursors + 4, cursors + 8, coords, uint8_t{255}, uint8_t{0}, uint8_t{255});
    ASSERT_EQ(named("material_set_no_tex_offset").size(), 1u);
    EXPECT_EQ(named("material_set_no_tex_offset")[0].args[1], 0u);
    // Each end gives one vertex 5 above and one 5 below: y = 10 becomes 15 and 5. Coordinates are
    // cut towards zero, so 1.9 becomes 1 and -3.5 becomes -3.
    const int16_t expected_vertices[4][3] = {{1, 15, -3}, {1, 5, -3}, {100, -15, 7}, {100, -25, 7}};
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        for (uint32_t a = 0; a < 3; ++a) {
            EXPECT_EQ(static_cast<int16_t>(u16(verts + 10 * i + 2 * a)), expected_vertices[i][a]) << a;
        }
        EXPECT_EQ(colour(verts + 10 * i), 0xFF00FFFFu);
    }
    EXPECT_EQ(u32(tris), 0x40020100u);
    EXPECT_EQ(u32(tris + 4), 0x03E003E0u);
    EXPECT_EQ(u32(tris + 8), 0x03E00000u);
    EXPECT_EQ(u32(tris + 12), 0x00010000u);
    EXPECT_EQ(u32(tris + 16), 0x40030201u);
    EXPECT_EQ(u32(tris + 20), 0x000103E0u);
    EXPECT_EQ(u32(tris + 24), 0x03E003E0u);
    EXPECT_EQ(u32(tris + 28), 0x00010000u);
    EXPECT_EQ(u32(dl), 0x041A0050u);
    // The display list holds physical addresses, which are the console addresses less 0x80000000.
    EXPECT_EQ(u32(dl + 4), verts - 0x80000000u);
    EXPECT_EQ(u32(dl + 8), 0x05100020u);
    EXPECT_EQ(u32(dl + 12), tris - 0x80000000u);
    // Each cursor ends just past what was written: two commands of 8 bytes, four vertices of 10
    // and two triangles of 16.
    EXPECT_EQ(u32(cursors), dl + 16);
    EXPECT_EQ(u32(cursors + 4), verts + 40);
    EXPECT_EQ(u32(cursors + 8), tris + 32);
}

TEST_F(AudspatUpdateTest, TheDebugDrawingCoversEveryLineSegmentAndReverbOutline) {
    // Three line vertices make two segments and two reverb vertices make one, hence three bands.
    // Each takes 40 bytes of vertices, so they begin at offsets 0, 40 and 80 and the cursor ends
    // at 120.
    line(0, ln::kind_sound, {{0.0f, 0.0f}, {10.0f, 0.0f}, {20.0f, 0.0f}});
    call(audspat_reverb_add_vertex, 0.0f, 0.0f, 0.0f, uint8_t{50}, uint8_t{2}, uint8_t{0});
    call(audspat_reverb_add_vertex, 5.0f, 0.0f, 0.0f, uint8_t{50}, uint8_t{2}, uint8_t{1});
    constexpr uint32_t cursors = 0x80353000;
    set_u32(cursors, 0x80350000);
    set_u32(cursors + 4, 0x80351000);
    set_u32(cursors + 8, 0x80352000);
    call(audspat_debug_render_lines, cursors, cursors + 4, cursors + 8);
    EXPECT_EQ(named("material_set_no_tex_offset").size(), 3u);
    // Two yellow bands, then one magenta.
    EXPECT_EQ(colour(0x80351000), 0xFFFF00FFu);
    EXPECT_EQ(colour(0x80351000 + 40), 0xFFFF00FFu);
    EXPECT_EQ(colour(0x80351000 + 80), 0xFF00FFFFu);
    EXPECT_EQ(u32(cursors + 4), 0x80351000u + 120);
}

} // namespace
