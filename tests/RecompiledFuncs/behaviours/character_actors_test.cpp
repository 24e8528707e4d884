// The character-select actors (who chose them, their colours, their dance) and the
// boss rocket and ghost actors.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recompiled_funcs.h"
#include "test_support/behaviour_builders.h"

namespace character_actors_test {

namespace {

using namespace test_support;
using game_test::Call;
namespace ob = game::records::object;
namespace st = game::records::anim_actor_state;
namespace om = game::records::object_model;
namespace tb = game::records::triangle_batch;
namespace boost = game::records::boost_placement;

constexpr uint32_t base_table = 0x800DCFC0; // neither roostel nor tt unlocked: 8 characters
// Both are byte arrays indexed by place in the character table: the ticks since the last colour
// change, and whose turn it is.
constexpr uint32_t ticks = 0x800DCFEC, steps = 0x800DCFF8;
constexpr uint32_t status_bytes = 0x807E0000;

// The fixture supplies what the actor asks the menu for: a table of characters, each player's
// choice and the settled bytes. A choice is an index into the table, not a character number, so
// the actor must first find its own number there.
class CharacterActorsTest : public BehaviourTest {
protected:
    CharacterActorsTest() {
        start_kinds({ObjectHeaderBuilder()});
        for (uint32_t i = 0; i < 8; ++i) {
            // Character 12 is therefore at index 2 and 13 at index 3, while 40 is in no entry and
            // counts as locked.
            recomp::write_u8(rdram(), base_table + i, static_cast<uint8_t>(10 + i)); // index i: character 10 + i
        }
        log_.actions["get_player_character"] = [this](uint8_t*, recomp_context* c) {
            // The argument is the player number, and the answer is the index that player chose, or
            // -1 for none.
            recomp::set_result(c, choices_[recomp::arg<uint32_t>(c, 0)]);
        };
        log_.actions["charselect_status"] = [](uint8_t*, recomp_context* c) { recomp::set_result(c, status_bytes); };
    }
    // A character actor of character number `character` whose model has four batches
    // of textures 0, 2, 4 and 5 and one animation of 9 frames.
    uint32_t character_actor(int16_t character, bool dances = false) {
        const uint32_t o = add_object(0, 0, 0, {}, 54);
        // The actor's data, batches and animations are placed inside the object's own block at
        // separate offsets, so every actor has its own set and recolouring one cannot touch
        // another.
        const uint32_t data = o + 0x200;
        recomp::write_u32(rdram(), o + ob::behaviour_data, data);
        recomp::write_s16(rdram(), data + st::sequence, character);
        recomp::write_u8(rdram(), data + st::anim_mode, dances ? 1 : 0);
        const uint32_t model = model_of(o);
        const uint32_t batches = o + 0x280, animations = o + 0x2C0;
        recomp::write_u32(rdram(), model + om::batches, batches);
        recomp::write_s16(rdram(), model + om::batch_count, 4);
        // Textures 0 and 2 are ones that the colouring replaces; 4 and 5 must come through
        // unchanged.
        for (const auto& [b, texture] : {std::pair{0u, 0}, {1u, 2}, {2u, 4}, {3u, 5}}) {
            recomp::write_u8(rdram(), batches + tb::size * b + tb::texture, static_cast<uint8_t>(texture));
        }
        recomp::write_u32(rdram(), model + om::animations, animations);
        recomp::write_s16(rdram(), model + om::animation_count, 1);
        // The word at offset 4 of the animation is its frame count, from which the dance gets its
        // length.
        recomp::write_s32(rdram(), animations + 4, 9);
        return o;
    }
    std::vector<uint32_t> textures(uint32_t o) const {
        std::vector<uint32_t> out;
        for (uint32_t b = 0; b < 4; ++b) {
            out.push_back(u8(u32(model_of(o) + om::batches) + tb::size * b + tb::texture));
        }
        return out;
    }
    int32_t animation(uint32_t o) const { return recomp::read_s8(rdram(), o + ob::animation_index); }

    int32_t choices_[4] = {-1, -1, -1, -1};
};

TEST_F(CharacterActorsTest, WhoChoseACharacterSetsItsAnimation) {
    struct Case {
        const char* name;
        int16_t character;
        int32_t choice;
        int8_t animation_after;
    };
    const Case cases[] = {
        {"locked: kept", 40, 2, 5},
        {"nobody: idle", 12, 0, 1},
        {"chosen: animation 0", 12, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Player 1 makes the choice in each case. Character 12 is at index 2, so a choice of 0
        // belongs to another character and leaves this one idle.
        choices_[1] = c.choice;
        const uint32_t o = character_actor(c.character);
        // A starting value that the behaviour does not set itself shows whether the index was
        // written or kept.
        recomp::write_s8(rdram(), o + ob::animation_index, 5);
        call(obj_loop_char_select, o, 1);
        EXPECT_EQ(animation(o), c.animation_after);
        // The call is made for a locked character too. The log is not cleared between cases, so
        // the last call is the one to look at.
        EXPECT_EQ(log_.named("func_8001F460").back().args, (std::vector<uint32_t>{o, 1, 0}));
    }
}

// Each pair of unlocks reads a different table. A character put in the table's last entry must be
// found, and the same character one place further on must not, which fixes both the table and its
// length.
TEST_F(CharacterActorsTest, TheUnlocksPickTheTableOfCharacters) {
    struct Case {
        int32_t roostel, tt;
        uint32_t last; // the table's last entry
    };
    for (const Case& c :
         {Case{0, 0, 0x800DCFC7}, Case{0, 1, 0x800DCFDC}, Case{1, 0, 0x800DCFD0}, Case{1, 1, 0x800DCFE9}}) {
        SCOPED_TRACE(testing::Message() << "roostel " << c.roostel << " tt " << c.tt);
        log_.actions["is_roostel_unlocked"] = [&c](uint8_t*, recomp_context* x) { recomp::set_result(x, c.roostel); };
        log_.actions["is_tt_unlocked"] = [&c](uint8_t*, recomp_context* x) { recomp::set_result(x, c.tt); };
        // The tables stay in memory from case to case, so the entry is put back before the second
        // half and the byte after it is cleared at the end.
        const uint8_t saved = static_cast<uint8_t>(u8(c.last));
        recomp::write_u8(rdram(), c.last, 50);
        const uint32_t o = character_actor(50);
        recomp::write_s8(rdram(), o + ob::animation_index, 5);
        call(obj_loop_char_select, o, 1);
        EXPECT_EQ(animation(o), 1);                // found, and chosen by nobody
        recomp::write_u8(rdram(), c.last + 1, 50); // one past the table is not looked at
        recomp::write_u8(rdram(), c.last, saved);
        const uint32_t past = character_actor(50);
        recomp::write_s8(rdram(), past + ob::animation_index, 5);
        call(obj_loop_char_select, past, 1);
        EXPECT_EQ(animation(past), 5);
        recomp::write_u8(rdram(), c.last + 1, 0);
    }
}

TEST_F(CharacterActorsTest, TwoChoosersAlternateTheColourEvery16Ticks) {
    choices_[1] = 3, choices_[3] = 3; // players 1 and 3 chose index 3
    // One status byte for each player; a non-zero one marks the choice as settled.
    recomp::write_u8(rdram(), status_bytes + 3, 1);
    const uint32_t o = character_actor(13);
    std::vector<std::vector<uint32_t>> seen;
    for (int32_t frame = 0; frame < 5; ++frame) {
        log_.calls.clear();
        // Frames of 8 ticks reach 16 on every second call, which resets the count and passes the
        // turn on. The count runs 8, 0, 8, 0, 8 and the turn 0, 1, 1, 0, 0, so the colours are
        // one, three, three, one, one.
        call(obj_loop_char_select, o, 8);
        seen.push_back(textures(o));
        // Only player 3's choice is settled: one burst a frame.
        EXPECT_EQ(log_.named("obj_spawn_particle"), (std::vector<Call>{{"obj_spawn_particle", {o, 2}}}));
        EXPECT_EQ(u32(o + ob::particle_flags), 1u);
    }
    // The chooser's number replaces the textures 0 and 2.
    const std::vector<uint32_t> one = {1, 1, 4, 5}, three = {3, 3, 4, 5};
    EXPECT_EQ(seen, (std::vector<std::vector<uint32_t>>{one, three, three, one, one}));
    EXPECT_EQ(u8(ticks + 3), 8u);
    EXPECT_EQ(u8(steps + 3), 0u);
}

TEST_F(CharacterActorsTest, TheDanceFollowsTheBeatForwardThenBack) {
    // The dance goes through the animation and back within one beat: 0.25 gives 64, 0.5 the last
    // frame at 128, and 0.75 is at 64 again on the way back.
    const float n = 8 * 16; // (9 frames - 1) x 16
    for (const auto& [fraction, frame] : {std::pair{0.0f, 0.0f}, {0.25f, n / 2}, {0.5f, n}, {0.75f, n / 2}}) {
        SCOPED_TRACE(testing::Message() << "beat " << fraction);
        beat = fraction;
        const uint32_t o = character_actor(40, true); // locked characters dance too
        // The model has only animation 0, so the index must name it for the frame count to be
        // found.
        recomp::write_s8(rdram(), o + ob::animation_index, 0);
        call(obj_loop_char_select, o, 1);
        EXPECT_EQ(s16(o + ob::animation_frame), static_cast<int32_t>(frame));
    }
    const uint32_t still = character_actor(40);
    // Without the dance flag the frame is left for others to set, so the 33 must survive.
    recomp::write_s16(rdram(), still + ob::animation_frame, 33);
    call(obj_loop_char_select, still, 1);
    EXPECT_EQ(s16(still + ob::animation_frame), 33);
}

TEST_F(CharacterActorsTest, TheRocketShowsTheRacersFlameBehindItself) {
    const uint32_t rocket = add_object(0, 0, 0, {}, 115);
    frames(rocket, 1, 6);
    EXPECT_EQ(log_.named("func_8001F460"), (std::vector<Call>{{"func_8001F460", {rocket, 6, rocket}}}));
    // No flame object has been supplied yet, and the rocket must then draw none.
    EXPECT_TRUE(log_.named("func_8000B750").empty());

    const uint32_t flame = add_object(0, 0, 0, {}, 89);
    const uint32_t settings = flame + 0x200;
    recomp::write_u32(rdram(), flame + ob::behaviour_data, settings);
    recomp::write_s32(rdram(), flame + ob::related, 9);
    // The phase is a byte: 252 plus 6 ticks is 258, which wraps to 2.
    recomp::write_u8(rdram(), settings + boost::pulse_phase, 252);
    log_.actions["racerfx_get_boost"] = [flame](uint8_t*, recomp_context* c) { recomp::set_result(c, flame); };
    log_.calls.clear();
    frames(rocket, 1, 6);
    // The flame is asked for with -1, not with a racer's number, and the same -1 is passed on when
    // it is drawn.
    EXPECT_EQ(first_arguments(log_.named("racerfx_get_boost")), std::vector<uint32_t>{0xFFFFFFFF});
    EXPECT_EQ(s32(flame + ob::related), 0);
    EXPECT_EQ(u8(settings + boost::pulse_phase), 2u);
    EXPECT_EQ(u8(settings + boost::stage), 2u);
    EXPECT_EQ(f32(settings + boost::size_factor), 1.0f);
    EXPECT_EQ(log_.named("func_8000B750"), (std::vector<Call>{{"func_8000B750", {rocket, 0xFFFFFFFF, 2, 1, 1}}}));
}

TEST_F(CharacterActorsTest, TheGhostsFrameWrapsAsAByte) {
    const uint32_t ghosts = add_object(0, 0, 0, {}, 119);
    // The frame goes up by 8 a tick. The field has 16 bits but the value wraps at 256: 250 + 8 =
    // 258 becomes 2, and three more ticks add 24 to give 26.
    recomp::write_s16(rdram(), ghosts + ob::animation_frame, 250);
    frames(ghosts, 1, 1);
    EXPECT_EQ(s16(ghosts + ob::animation_frame), 2);
    frames(ghosts, 1, 3);
    EXPECT_EQ(s16(ghosts + ob::animation_frame), 26);
    EXPECT_EQ(log_.named("func_8001F460").size(), 2u);
}

} // namespace

} // namespace character_actors_test
