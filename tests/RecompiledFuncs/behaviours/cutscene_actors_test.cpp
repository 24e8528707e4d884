// Cut-scene nodes and actors: the node's numbers and its actor, the actors'
// interaction set-ups, and what each actor kind adds to the node playback.
#include <bit>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "recompiled_funcs.h"
#include "test_support/behaviour_builders.h"

namespace cutscene_actors_test {

namespace {

using namespace test_support;
using game_test::Call;
namespace ob = game::records::object;
namespace an = game::records::anim_node_entry;
namespace node = game::records::anim_node;
namespace st = game::records::anim_actor_state;
namespace ia = game::records::object_interaction;
namespace tf = game::records::obj_transform;
namespace hdr = game::records::object_header;

// Hand-built actors and nodes share this one header, so the scale and model count written to it in
// the fixture hold for both.
constexpr uint32_t actor_header = 0x807F0000;
// Written into an actor's object type and, in the node tests, into the entry's actor type; the two
// must agree for a node to keep its actor.
constexpr uint32_t actor_type = 40;

// The call log holds arguments as 32-bit words, so an expected float has to be given by its bit
// pattern: 100.0f is compared as 0x42C80000.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }
// The same for signed numbers: -0x200 becomes 0xFFFFFE00, the sign-extended word that a callee
// receives.
uint32_t word_of(int32_t v) { return static_cast<uint32_t>(v); }

// Base of both fixtures' worth of tests here: it gives objects a known header, places their
// behaviour data by hand and starts with an empty call log. Tests write to the data record between
// building an object and running its frames.
class CutsceneActorsTest : public BehaviourTest {
protected:
    CutsceneActorsTest() {
        start_kinds({ObjectHeaderBuilder()});
        // 2.0 rather than 1.0, so that a scale which leaves out the header's factor gives a
        // different number.
        recomp::write_f32(rdram(), actor_header + hdr::scale, 2.0f);
        // Three models make indices 0 to 2 valid; the vehicle test steps past the last one to see
        // the index return to 0.
        recomp::write_u8(rdram(), actor_header + hdr::model_count, 3);
        // Starting the kinds may already have logged calls, and the counts in the tests must cover
        // their own steps alone.
        log_.calls.clear();
    }
    // A hand-built object of this behaviour with its 72-byte actor record.
    uint32_t actor(int16_t behaviour, std::optional<InteractionRecord> interaction = {}) {
        const uint32_t o = add_object(100.0f, 200.0f, 300.0f, interaction, behaviour);
        // The record lies inside the object's own memory: 72 bytes from 0x200 end at 0x248, clear
        // of the attachment list that the vehicle test puts at 0x300.
        recomp::write_u32(rdram(), o + ob::behaviour_data, o + 0x200);
        recomp::write_u32(rdram(), o + ob::header, actor_header);
        recomp::write_s16(rdram(), o + ob::object_type, static_cast<int16_t>(actor_type));
        return o;
    }
    uint32_t data(uint32_t o) const { return u32(o + ob::behaviour_data); }
    size_t count(const char* name) const { return log_.named(name).size(); }
};

// The initialisers are called directly rather than through a spawn, so the object's behaviour id
// of 0 plays no part. Two of the five also set bit 7 of the flags, and the whale takes mode 3
// where the others take 2.
TEST_F(CutsceneActorsTest, TheInitialisersSetUpTheActorsInteraction) {
    struct Case {
        recomp_func_ptr init;
        const char* name;
        uint16_t flags;
        uint8_t mode;
    };
    const Case cases[] = {
        {obj_init_hittester, "hittester", 0x81, 2},
        {obj_init_unknown96, "unknown96", 0x81, 2},
        {obj_init_dynamic_lighting_object, "dynamic lighting", 1, 2},
        {obj_init_snowball, "snowball", 1, 2},
        {obj_init_zorv_whale, "whale", 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These starting values differ from the expected ones in each field, so a field that an
        // initialiser left alone would fail its check.
        const uint32_t o = actor(0, InteractionRecord{.radius = 5, .kind = 9, .weight = 7, .flags = 0xFFFF});
        call(c.init, o, place(level_object_entry(0, 0, 0, 0)), 0u);
        const uint32_t record = u32(o + ob::interaction);
        EXPECT_EQ(u16(record + ia::flags), c.flags);
        EXPECT_EQ(u8(record + ia::kind), c.mode);
        EXPECT_EQ(s8(record + ia::radius), 20);
        EXPECT_EQ(u8(record + ia::weight), 0u);
    }
}

// Replaces the engine calls behind a node's set-up with answers read from the members at call
// time. A test can therefore change current_, nodes_, cutscene_ or created_ between nodes without
// registering the actions again.
class AnimationNodeTest : public CutsceneActorsTest {
protected:
    AnimationNodeTest() {
        log_.actions["func_8001F3B8"] = [this](uint8_t*, recomp_context* c) { recomp::set_result(c, current_); };
        log_.actions["func_8001F3EC"] = [this](uint8_t*, recomp_context* c) { recomp::set_result(c, nodes_); };
        log_.actions["cutscene_id"] = [this](uint8_t*, recomp_context* c) { recomp::set_result(c, cutscene_); };
        // This one gives its result through memory: it stores created_ in the node passed as first
        // argument, where the set-up then looks for its actor.
        log_.actions["func_8001F23C"] = [this](uint8_t* r, recomp_context* c) {
            recomp::write_u32(r, recomp::arg<uint32_t>(c, 0) + node::actor, created_);
        };
    }
    // A node from this entry, set up; returns the node.
    uint32_t set_up(const AnimNodeEntry& e) {
        node_ = add_object(0, 0, 0, {}, 49);
        // Must come before the initialiser runs, since the node's scale is multiplied by the
        // header's.
        recomp::write_u32(rdram(), node_ + ob::header, actor_header);
        // The address is kept because the initialiser writes the settled numbers back into the
        // entry, where the test reads them.
        entry_ = place(e.build(0));
        call(obj_init_animation, node_, entry_, 0u);
        return node_;
    }
    // Read as signed bytes, so a sequence of 0x83 shows as -125.
    int32_t entry_s8(uint32_t offset) const { return s8(entry_ + offset); }

    int32_t current_ = 0, nodes_ = 0, cutscene_ = 0;
    uint32_t created_ = 0, node_ = 0, entry_ = 0;
};

// Special values in the entry are replaced by real numbers, and the entry itself is rewritten. The
// sequence also goes to the node's path id, and the rotation bytes become the high bytes of 16-bit
// angles.
TEST_F(AnimationNodeTest, TheNodeSettlesItsNumbersInItsEntry) {
    struct Case {
        const char* name;
        int8_t sequence, cutscene, order;
        int32_t current, nodes;
        int32_t sequence_after, cutscene_after, order_after;
        std::vector<uint32_t> sequence_set; // func_8001F3C8's argument
    };
    // A sequence of -2 reads the current one and sets nothing; the other rows pass theirs to
    // func_8001F3C8. Cut-scene 20 stands for every cut-scene: sequence 3 is stored as 3 | 0x80 =
    // 0x83, yet the call still gets the plain 3. Orders are held between 0 and the node count, and
    // a count of -1 gives 0.
    const Case cases[] = {
        {"0xFE takes the current sequence", -2, 0, 0, 5, 0, 5, 0, 0, {}},
        {"0xFF becomes sequence 0", -1, 0, 0, 5, 0, 0, 0, 0, {0}},
        {"every cut-scene sets bit 7", 3, 20, 0, 0, 0, static_cast<int8_t>(0x83), 20, 0, {3}},
        {"the current cut-scene is taken", 3, -1, 0, 0, 0, 3, 6, 0, {3}},
        {"order -2: the count", 1, 0, -2, 0, 4, 1, 0, 4, {1}},
        {"order -2 without nodes: 0", 1, 0, -2, 0, -1, 1, 0, 0, {1}},
        {"an order above the count is lowered", 1, 0, 9, 0, 4, 1, 0, 4, {1}},
        {"an order below the count stays", 1, 0, 2, 0, 4, 1, 0, 2, {1}},
        {"a negative order becomes 0", 1, 0, -7, 0, -1, 1, 0, 0, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // path_enable is expected once per node, so the calls of the row before must not be
        // counted.
        log_.calls.clear();
        // 6 differs from the cut-scene numbers in the rows, so a result of 6 can only have come
        // from the cutscene_id action.
        current_ = c.current, nodes_ = c.nodes, cutscene_ = 6;
        AnimNodeEntry e;
        e.sequence = c.sequence, e.cutscene = c.cutscene, e.order = c.order;
        e.rot_x = 2, e.rot_y = 3, e.rot_z = 4, e.scale = 32;
        const uint32_t n = set_up(e);
        EXPECT_EQ(entry_s8(an::sequence), c.sequence_after);
        EXPECT_EQ(entry_s8(an::cutscene), c.cutscene_after);
        EXPECT_EQ(entry_s8(an::order), c.order_after);
        EXPECT_EQ(first_arguments(log_.named("func_8001F3C8")), c.sequence_set);
        // The path id is a full word that takes the signed byte, bit 7 included: for 0x83 it is
        // -125, not 3.
        EXPECT_EQ(s32(n + node::path_id), c.sequence_after);
        EXPECT_EQ(s32(n + node::sort_hint), 0);
        EXPECT_EQ(count("path_enable"), 1u);
        EXPECT_EQ(f32(n + ob::scale), 1.0f); // 32 / 64 x the header's 2.0
        // Three different rotation bytes show that no axis is swapped; a byte of 3 gives 3 x 256 =
        // 0x300.
        EXPECT_EQ(s16(n + tf::y_rotation), 0x300);
        EXPECT_EQ(s16(n + tf::x_rotation), 0x200);
        EXPECT_EQ(s16(n + tf::z_rotation), 0x400);
    }
}

// An actor is asked for when the order is 0, the entry has an actor type and the cut-scene is the
// current one or 20. What comes back is initialised, and then kept or freed by comparing its
// object type with the entry's.
TEST_F(AnimationNodeTest, OnlyAFirstNodeOfThisCutsceneKeepsAnActorOfItsType) {
    struct Case {
        const char* name;
        int8_t order, cutscene;
        int16_t type, created_type;
        bool creates, kept;
    };
    const Case cases[] = {
        {"first node", 0, 6, actor_type, actor_type, true, true},
        {"every cut-scene", 0, 20, actor_type, actor_type, true, true},
        {"order not 0", 1, 6, actor_type, actor_type, false, false},
        {"another cut-scene", 0, 7, actor_type, actor_type, false, false},
        {"no actor type", 0, 6, -1, actor_type, false, false},
        {"an actor of another type", 0, 6, actor_type, actor_type + 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        cutscene_ = 6, nodes_ = 5; // orders below the count stand
        // A new actor for each row, because the mismatch row ends with its actor handed to
        // free_object.
        created_ = actor(50);
        // The type of the delivered actor is set apart from the type the entry asks for, which is
        // what lets the last row disagree: 41 against 40.
        recomp::write_s16(rdram(), created_ + ob::object_type, c.created_type);
        AnimNodeEntry e;
        e.order = c.order, e.cutscene = c.cutscene, e.actor_type = c.type;
        const uint32_t n = set_up(e);
        EXPECT_EQ(count("func_8001F23C"), c.creates ? 1u : 0u);
        // After a mismatch the node's actor field must be back at 0, or the node would keep
        // pointing at a freed object.
        EXPECT_EQ(u32(n + node::actor), c.kept ? created_ : 0u);
        // The mismatched actor goes through obj_init_animobject too, so this list depends on
        // creation and not on keeping.
        const std::vector<Call> set_up_actor = {{"obj_init_animobject", {n, created_}}};
        EXPECT_EQ(log_.named("obj_init_animobject"), c.creates ? set_up_actor : std::vector<Call>{});
        // An actor that was not created must not be freed, hence both conditions.
        EXPECT_EQ(first_arguments(log_.named("free_object")),
                  c.creates && !c.kept ? std::vector<uint32_t>{created_} : std::vector<uint32_t>{});
    }
}

// func_80021600 tells whether the path is complete; with a non-zero answer the set-up goes on to
// func_8001EE74, with 0 it stops short of that call.
TEST_F(AnimationNodeTest, ACompletedPathSetsUpTheSequencesActors) {
    for (const int32_t placed : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "path result " << placed);
        log_.calls.clear();
        log_.actions["func_80021600"] = [placed](uint8_t*, recomp_context* c) { recomp::set_result(c, placed); };
        AnimNodeEntry e;
        // -1 settles to sequence 0 first, so the path call must receive 0 and not the raw byte.
        e.sequence = -1;
        set_up(e);
        EXPECT_EQ(first_arguments(log_.named("func_80021600")), std::vector<uint32_t>{0});
        EXPECT_EQ(count("func_8001EE74"), placed != 0 ? 1u : 0u);
    }
}

// Behaviours 50 and 70 add nothing of their own here: one frame gives one playback call, with the
// actor as both first and third argument.
TEST_F(CutsceneActorsTest, PlaybackActorsPassTheirRateAndThemselves) {
    for (const int16_t behaviour : {50, 70}) {
        SCOPED_TRACE(testing::Message() << "id " << behaviour);
        log_.calls.clear();
        const uint32_t o = actor(behaviour);
        // One frame at rate 3; a rate other than 1 shows that it is passed on rather than a fixed
        // step.
        frames(o, 1, 3);
        EXPECT_EQ(log_.named("func_8001F460"), (std::vector<Call>{{"func_8001F460", {o, 3, o}}}));
    }
}

// The flag is 1 when playback returns 0 and the start delay is not above 0. A delay of -3 counts
// as over, while a delay of 1 holds the door flag at 0 even though the status is 0.
TEST_F(CutsceneActorsTest, TheDoorOpenerRewritesTheDoorFlagEveryFrame) {
    struct Case {
        int32_t status;
        int16_t wait;
        uint32_t flag;
    };
    for (const Case& c : {Case{0, 0, 1}, Case{1, 0, 0}, Case{0, -3, 1}, Case{0, 1, 0}, Case{1, 5, 0}}) {
        SCOPED_TRACE(testing::Message() << "status " << c.status << " wait " << c.wait);
        log_.calls.clear();
        playback_status = c.status;
        const uint32_t o = actor(113);
        // Written after the actor is built and before its frame, as the delay is read during the
        // frame.
        recomp::write_s16(rdram(), data(o) + st::start_delay, c.wait);
        frames(o, 1, 1);
        EXPECT_EQ(first_arguments(log_.named("obj_door_open")), std::vector<uint32_t>{c.flag});
    }
}

// With three parts the last one (index 2) turns; with one or two it is the first, and an empty
// list leaves the parts alone.
TEST_F(CutsceneActorsTest, TheVehicleSpinsTheThirdOfThreePartsElseTheFirst) {
    struct Case {
        int32_t parts;
        int32_t spun; // index of the spun part, -1 none
    };
    for (const Case& c : {Case{3, 2}, Case{1, 0}, Case{2, 0}, Case{0, -1}}) {
        SCOPED_TRACE(testing::Message() << c.parts << " parts");
        const uint32_t o = actor(56);
        const uint32_t record = o + 0x300;
        // The list is a count word followed by the part addresses, so part i stands at record + 4
        // + 4 x i.
        recomp::write_u32(rdram(), o + ob::attachments, record);
        recomp::write_s32(rdram(), record, c.parts);
        std::vector<uint32_t> parts;
        // Three parts are listed whatever the count says. With a count of 2 or 0 the surplus
        // entries are still valid objects, and a wrongly chosen part shows up as turned instead of
        // as a bad address.
        for (int32_t i = 0; i < 3; ++i) {
            parts.push_back(actor(0));
            recomp::write_u32(rdram(), record + 4 + 4 * static_cast<uint32_t>(i), parts.back());
            // Starting at 1 separates the two outcomes: one step gives 2, and the next would give
            // 3, which the model count of 3 turns into 0.
            recomp::write_s8(rdram(), parts.back() + ob::model_index, 1);
        }
        frames(o, 1, 1);
        for (int32_t i = 0; i < 3; ++i) {
            // One frame at rate 1 adds 0x4000, a quarter of the 16-bit circle.
            EXPECT_EQ(s16(parts[i] + tf::y_rotation), i == c.spun ? 0x4000 : 0) << i;
            EXPECT_EQ(u8(parts[i] + ob::model_index), i == c.spun ? 2u : 1u) << i;
        }
        if (c.spun >= 0) {
            frames(o, 1, 1); // past the header's three models: back to the first
            EXPECT_EQ(u8(parts[c.spun] + ob::model_index), 0u);
        }
    }
}

// Playback runs on both frames with or without a sound. With a sound id, the first frame starts
// the sound and the next one moves it.
TEST_F(CutsceneActorsTest, TheSnowballRollsWithALoopingSoundThatFollowsIt) {
    // Its sound id is left as built, which stands for no sound.
    const uint32_t silent = actor(97);
    frames(silent, 2, 1);
    EXPECT_EQ(count("audspat_play_sound_at_position"), 0u);
    EXPECT_EQ(count("audspat_point_set_position"), 0u);
    EXPECT_EQ(count("func_8001F460"), 2u);

    log_.calls.clear();
    const uint32_t rolling = actor(97);
    recomp::write_u8(rdram(), data(rolling) + st::sound_id, 33);
    // The handle lives at 0x20 in the actor's record; this address must arrive as the last
    // argument of the play call.
    const uint32_t handle_at = data(rolling) + 0x20;
    // Argument 5 is the sixth and lies on the stack, as the first four travel in registers.
    // Writing a handle there is what makes the next frame see a running sound; without it the
    // sound would be started again.
    log_.actions["audspat_play_sound_at_position"] = [](uint8_t* r, recomp_context* c) {
        recomp::write_u32(r, recomp::stack_arg<uint32_t>(r, c, 5), 0x80123450);
    };
    frames(rolling, 2, 1);
    EXPECT_EQ(log_.named("audspat_play_sound_at_position"),
              (std::vector<Call>{
                  {"audspat_play_sound_at_position", {33, bits(100.0f), bits(200.0f), bits(300.0f), 1, handle_at}}}));
    // The position call takes the handle's value, not the address where it is kept.
    EXPECT_EQ(
        log_.named("audspat_point_set_position"),
        (std::vector<Call>{{"audspat_point_set_position", {0x80123450, bits(100.0f), bits(200.0f), bits(300.0f)}}}));
    EXPECT_EQ(count("func_8001F460"), 2u);
}

// The camera is written when playback returns 0 and either the layout is 0 or func_800210CC
// accepts. The actor is hidden in each of the cases, written or not.
TEST_F(CutsceneActorsTest, TheCameraActorWritesItsCameraWhenItWinsTheView) {
    struct Case {
        const char* name;
        int32_t status, layout, accepted;
        bool written;
    };
    // The first row has accepted at 0 and is still written, which shows that a single view does
    // not need the acceptance. In the last row the acceptance is there but the idle playback
    // prevents the write.
    const Case cases[] = {
        {"one view", 0, 0, 0, true},
        {"split screen, accepted", 0, 1, 1, true},
        {"split screen, refused", 0, 1, 0, false},
        {"playback idle", 1, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.calls.clear();
        playback_status = c.status;
        log_.actions["cam_get_viewport_layout"] = [&c](uint8_t*, recomp_context* x) {
            recomp::set_result(x, c.layout);
        };
        log_.actions["func_800210CC"] = [&c](uint8_t*, recomp_context* x) { recomp::set_result(x, c.accepted); };
        const uint32_t o = actor(51);
        recomp::write_s8(rdram(), data(o) + st::camera_viewport, 2);
        // The viewport 2 and the camera index -3 differ so that a mix-up shows: the viewport goes
        // to the render stack call, the index to func_800210CC.
        recomp::write_s8(rdram(), data(o) + st::camera_index, -3);
        recomp::write_s16(rdram(), o + tf::y_rotation, 0x1000);
        recomp::write_s16(rdram(), o + tf::x_rotation, 0x0200);
        recomp::write_s16(rdram(), o + tf::z_rotation, -0x0300);
        frames(o, 1, 1);
        EXPECT_NE(u16(o + ob::flags) & ob::flag_hidden, 0u);
        // The yaw is turned half round and reversed, 0x8000 - 0x1000 = 0x7000; the x rotation
        // changes sign and the z rotation passes unchanged.
        const std::vector<Call> expected = {
            {"write_to_object_render_stack",
             {2, bits(100.0f), bits(200.0f), bits(300.0f), 0x7000, word_of(-0x200), word_of(-0x300)}}};
        EXPECT_EQ(log_.named("write_to_object_render_stack"), c.written ? expected : std::vector<Call>{});
        if (c.status == 0 && c.layout != 0) {
            EXPECT_EQ(first_arguments(log_.named("func_800210CC")), std::vector<uint32_t>{word_of(-3)});
        }
    }
}

// The actor's related word counts racers from 1, so 3 asks for racer 2. The playback status is
// copied to the actor's behaviour word, and at status 0 the actor's address goes into the racer's
// data.
TEST_F(CutsceneActorsTest, TheCarActorHandsItsRacerOverWhileActive) {
    const uint32_t racer = add_racer(0, 0, 0, RacerDataBuilder());
    log_.actions["get_racer_object"] = [racer](uint8_t*, recomp_context* c) { recomp::set_result(c, racer); };
    // The word in the racer's data where the actor leaves its address.
    const uint32_t follow = u32(racer + ob::behaviour_data) + game::records::racer_data::stop_request;
    // Status 1 goes first, while the racer's word is still untouched; after the status 0 pass it
    // would already hold an actor.
    for (const int32_t status : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "status " << status);
        log_.calls.clear();
        playback_status = status;
        const uint32_t o = actor(53);
        recomp::write_s32(rdram(), o + ob::related, 3);
        frames(o, 1, 1);
        EXPECT_EQ(first_arguments(log_.named("get_racer_object")), std::vector<uint32_t>{2});
        EXPECT_EQ(s32(o + ob::behaviour_word), status);
        EXPECT_NE(u16(o + ob::flags) & ob::flag_hidden, 0u);
        EXPECT_EQ(u32(follow), status == 0 ? o : 0u);
    }
    log_.calls.clear();
    frames(actor(53), 1, 1); // no racer
    EXPECT_EQ(count("get_racer_object"), 0u);
}

// The whale reacts to the distance alone: the contact names no object (0) but lies 10 away. Its
// excitement doubles the rate given to playback.
TEST_F(CutsceneActorsTest, AnApproachedWhaleCallsOncePerSixtyTicksAndHurries) {
    const uint32_t whale = actor(12, InteractionRecord{});
    contact(whale, 0, 10);
    std::vector<uint32_t> rates;
    // Taking over func_8001F460 records its second argument, the rate, one entry per frame.
    log_.actions["func_8001F460"] = [&rates](uint8_t*, recomp_context* c) {
        rates.push_back(recomp::arg<uint32_t>(c, 1));
    };
    // A recognisable frame number, expected again as the third argument of play_footstep_sounds.
    recomp::write_s16(rdram(), whale + ob::animation_frame, 77);
    frames(whale, 120, 1);
    const auto calls = log_.named("audspat_play_sound_at_position");
    // Stops the test here on a wrong count, as the next lines index into the list.
    ASSERT_EQ(calls.size(), 2u);
    // The last argument is 0 where the snowball passes an address: the call is started without a
    // place for a handle.
    EXPECT_EQ(calls[0].args, (std::vector<uint32_t>{571, bits(100.0f), bits(200.0f), bits(300.0f), 4, 0}));
    ASSERT_EQ(rates.size(), 120u);
    EXPECT_EQ(rates[0], 1u);  // the call excites it ...
    EXPECT_EQ(rates[1], 2u);  // ... and it walks at double rate while excited
    EXPECT_EQ(rates[60], 2u); // the second call comes at the end of the run
    EXPECT_EQ(log_.named("play_footstep_sounds")[0].args, (std::vector<uint32_t>{whale, 0, 77, 172, 173}));

    log_.calls.clear();
    rates.clear();
    const uint32_t alone = actor(12, InteractionRecord{});
    frames(alone, 5, 2);
    EXPECT_EQ(count("audspat_play_sound_at_position"), 0u);
    // Five entries of 2, the plain rate; an excited whale would have passed 4.
    EXPECT_EQ(rates, std::vector<uint32_t>(5, 2));
}

} // namespace

} // namespace cutscene_actors_test
